/*
 * Lists the members of packages as tab-separated text and copies members out into files in a
 * folder. Both commands first read a package's tables, then work through the members, telling of
 * trouble on standard error and returning 1 if anything went wrong, otherwise 0. In an extraction
 * the bytes go from a member's block source through a sink into the replacement of the target
 * file, and failed reads travel wrapped, so that the message can blame the member or the target.
 */
#include "package_commands.h"

#include "input_output.h"

#include "fileio/platform.h"
#include "fileio/shown_name.h"
#include "fileio/io_error.h"
#include "fileio/paths.h"
#include "fileio/safe_writer.h"
#include "facet/dump_line.h"
#include "facet/package.h"
#include "facet/resolve.h"
#include "facet/run.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

namespace {

void report(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Reports why package cannot be opened or read: missing, refused, or damaged.
void reportPackageError(const std::string& package, const fileio::IoError& e)
{
    if (e.code() == fileio::io_code::FileNotFound)
        report(facet::missingFileMessage(fileio::shownName(package)));
    else
        report(readFailure(package, e));
}

// Hands the member's bytes to sink piece by piece as they are read, so a member of any
// size costs one buffer. A failure of the reading comes out as fileio::ReadFailed; one
// of the sink as itself.
void copyMember(facet::BlockSource& member, const fileio::ByteSink& sink)
{
    std::vector<std::uint8_t> buf(std::size_t{1} << 16);
    std::uint64_t done = 0;
    for (;;) {
        std::size_t got = 0;
        try {
            // Only the read stands inside the try: an exception from the sink must leave
            // unwrapped, or a full disk would be reported as a damaged member.
            got = member.readAt(done, buf);
        } catch (...) {
            throw fileio::ReadFailed(std::current_exception());
        }
        // A short read just moves done on; only 0 ends the loop. With full reads, 150000 bytes
        // arrive as 65536, 65536 and 18928, then 0.
        if (got == 0)
            break;
        sink(std::string_view(reinterpret_cast<const char*>(buf.data()), got));
        done += got;
    }
    if (done != member.size())  // the file shrank under us
        throw fileio::ReadFailed(std::make_exception_ptr(fileio::IoError(fileio::io_code::ReadBeyondEnd)));
}

}  // namespace

int listPackages(const std::vector<std::string>& packages)
{
    bool failed = false;
    for (const std::string& package : packages) {
        // Outlives the file source, which ends with the try block: the listing below needs the
        // tables alone.
        std::optional<facet::Package> p;
        try {
            facet::FileSource file(package);
            p.emplace(file, package);
        } catch (const fileio::IoError& e) {
            // Rows of the packages before may still sit in the stream's buffer; they go out before
            // the error that follows them.
            std::fflush(stdout);
            reportPackageError(package, e);
            failed = true;
            continue;
        }
        // One line at a time through the stream's buffer: the listing of a package of any
        // size takes no more memory than its tables.
        std::string line;
        const auto put = [&] { std::fwrite(line.data(), 1, line.size(), stdout); };
        if (packages.size() > 1) {
            line = facet::headingLine(package) + "\n";
            put();
        }
        line = "Name\tTable\tIndex\tHash\tStored size\tSize\tMethod\n";
        put();
        for (const facet::PackageMember& m : p->members()) {
            line.clear();
            line += fileio::shownName(m.name);
            // These six follow the name in the order of the header line above; a column changed in
            // one must change in the other.
            for (const std::string& field :
                 {std::to_string(m.table), std::to_string(m.index), facet::hashText(m.hash),
                  std::to_string(m.storedSize), std::to_string(m.size), facet::methodName(m.method)}) {
                line += '\t';
                line += field;
            }
            line += '\n';
            put();
        }
    }
    // The result of each fwrite is ignored, since the stream's error flag stays set: this one
    // check finds a failure in any earlier row as well as in the last flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report("facetdump: cannot write to standard output");
        return 1;
    }
    return failed ? 1 : 0;
}

int extractMembers(const std::string& folder, const std::string& package, const std::vector<std::string>& names)
{
    // Declared before the package and kept to the end of the function, as every member is read
    // through it.
    std::unique_ptr<facet::FileSource> file;
    std::optional<facet::Package> p;
    try {
        file = std::make_unique<facet::FileSource>(package);
        p.emplace(*file, package);
    } catch (const fileio::IoError& e) {
        reportPackageError(package, e);
        return 1;
    }
    bool failed = false;
    std::vector<const facet::PackageMember*> chosen;
    if (names.empty()) {
        for (const facet::PackageMember& m : p->members())
            chosen.push_back(&m);
    } else {
        for (const std::string& name : names) {
            // The pointer leads into the package's own tables, so p must stay as it is while
            // chosen is in use. An unknown name costs only itself; the others are still extracted.
            if (const facet::PackageMember* m = p->find(name)) {
                chosen.push_back(m);
            } else {
                report(facet::missingFileMessage(fileio::shownName(facet::memberPath(package, name))));
                failed = true;
            }
        }
    }
    std::error_code ec;
    // With nothing chosen, no folder is made: a call whose names are all unknown leaves the disk
    // as it was.
    if (!chosen.empty() && !fs::is_directory(fileio::nativePath(folder), ec)) {
        fs::create_directories(fileio::nativePath(folder), ec);
        if (ec) {
            report(writeFailure(folder, fileio::IoError(fileio::ioCodeFromErrorCode(ec))));
            return 1;
        }
    }
    for (const facet::PackageMember* m : chosen) {
        const std::string target = fileio::utf8Name(fileio::nativePath(folder) / fileio::nativePath(m->name));
        std::unique_ptr<facet::BlockSource> member;
        try {
            member = p->open(*file, *m);
        } catch (const std::exception& e) {
            report(readFailure(facet::memberPath(package, m->name), e));
            failed = true;
            continue;
        }
        try {
            // A member's file may not take the place of its own package.
            if (fileio::sameFile(target, package))
                throw fileio::IoError(fileio::io_code::AccessDenied);
            fileio::replaceFileWith(target, [&](const fileio::ByteSink& sink) { copyMember(*member, sink); });
        } catch (const fileio::ReadFailed& r) {
            // Unwrapped to get at the reader's own exception, whose message names the member
            // inside the package; the handler below names the target file instead.
            try {
                std::rethrow_exception(r.cause());
            } catch (const std::exception& e) {
                report(readFailure(facet::memberPath(package, m->name), e));
            }
            failed = true;
        } catch (const std::exception& e) {
            report(writeFailure(target, e));
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace cli
