// Fuzz target: the window's dump model over a file or a package read as the window reads it.
//
// The first byte selects: bit 0 set, the rest is a package whose members are all read one
// after the other into the dump under their headings (as the window reads PKG.uop/*);
// clear, the rest is a plain facet file. Bits 1 and 2 make the find match case and whole
// lines; the rest seed the choice of lines. The input is written to a file, since the
// dump reads the file the run read.
//
// Each part is read again on its own, as a plain run, into a reference that counts and
// hashes its lines and keeps a sample of them. The dump must then hold every line read
// (also of a damaged member, up to its fault), give back the sampled lines read at random
// indexes, scan all of them in order, find a query made from a sampled line at or before
// it (backward: at or after it), save the text the lines make, and keep its memory within
// its caches' bound. Memory and time per input are bounded by the run's design: CI runs
// this under libFuzzer's -malloc_limit_mb and -rss_limit_mb (fuzz/run.sh).
#include "dump/file_dump.h"
#include "dump/find.h"
#include "dump/text.h"
#include "facet/dump_line.h"
#include "facet/package.h"
#include "facet/package_run.h"
#include "facet/record.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "fileio/io_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// FNV-1a, over the text of the lines and over their values.
struct Hash {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(std::string_view bytes)
    {
        for (const char c : bytes) {
            value ^= static_cast<unsigned char>(c);
            value *= 0x100000001b3ull;
        }
    }
    void add(const facet::DumpLine& l)
    {
        const std::int64_t v[3] = {static_cast<std::int64_t>(l.form), l.a, l.b};
        add(std::string_view(reinterpret_cast<const char*>(v), sizeof v));
    }
};

// A line kept from the reference run: its index in the dump and its text.
struct Sample {
    std::uint64_t index = 0;
    facet::DumpLine line;
    std::string text;
};

// What the dump must give back, made by plain runs: lines counted and hashed as they come,
// the first lines of each part and every 97th kept (at most maxSamples in all).
struct Reference {
    static constexpr std::size_t maxSamples = 1 << 14;
    std::uint64_t lines = 0;
    Hash values;
    Hash text;
    std::vector<Sample> samples;
    std::vector<std::uint64_t> headingLines;

    void add(const facet::DumpLine& l, std::string lineText, std::uint64_t inPart)
    {
        values.add(l);
        text.add(lineText);
        text.add("\n");
        if ((inPart < 64 || lines % 97 == 0) && samples.size() < maxSamples)
            samples.push_back({lines, l, std::move(lineText)});
        ++lines;
    }
    void heading(std::uint64_t number, const std::string& name)
    {
        headingLines.push_back(lines);
        add({facet::LineForm::Heading, static_cast<std::int64_t>(number), 0}, facet::headingLine(name), 0);
    }
};

// A run's view that adds every record's lines to the reference.
struct ReferenceView {
    Reference& ref;
    std::uint64_t inPart = 0;

    template <class Record>
    void record(const Record& r)
    {
        facet::recordLines(r, 0, [&](const facet::DumpLine& l) {
            ref.add(l, facet::formatLine(l), inPart++);
            return false;
        });
    }
};

// The folder the inputs are written to, removed at exit.
class Folder {
public:
    Folder()
    {
        std::random_device entropy;
        path_ = std::filesystem::temp_directory_path() / ("velmirak-dump-fuzz-" + std::to_string(entropy()));
        std::filesystem::create_directories(path_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string write(const char* name, std::span<const std::uint8_t> bytes) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        check(out.good(), "the input written to its file");
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// The dump of a plain file, as the window's run makes it, and its reference.
void readPlain(dump::FileDump& dump, Reference& ref, const std::string& path, std::span<const std::uint8_t> bytes)
{
    dump.openFile(path);
    dump.beginPart();
    dump::IndexView index{dump};
    (void)facet::readFacet(dump.source(), path, index, facet::ByteStream::ReadAhead::On);
    dump.runEnded();

    ReferenceView view{ref};
    facet::MemorySource source(bytes);
    (void)facet::readFacet(source, path, view);
}

// The dump of every member of a package, as the window's run over PKG.uop/* makes it, and
// its reference, each member read again alone. False when the package does not open.
bool readPackage(dump::FileDump& dump, Reference& ref, const std::string& path)
{
    std::optional<facet::Package> package;
    try {
        package.emplace(facet::readPackage(path));
    } catch (const facet::PackageError&) {
        return false;
    }
    const std::vector<facet::PackageMember>& members = package->members();
    dump.openPackage(*package);
    {
        facet::MembersRun run(*package);
        for (std::size_t i = 0; i < members.size(); ++i) {
            dump.beginPart(i, facet::memberPath(package->name(), members[i].name));
            dump::IndexView index{dump};
            (void)run.read(i, index);
        }
        run.close();
    }
    dump.runEnded();

    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string name = facet::memberPath(package->name(), members[i].name);
        ref.heading(i, name);
        ReferenceView view{ref};
        (void)facet::readMember(*package, members[i], name, view);
    }
    return true;
}

// A query that the sampled line's text holds: a piece of it, its letters' case turned
// when case does not matter, or the whole text for a whole-line query.
dump::FindQuery queryFor(const Sample& s, std::uint8_t selector, std::mt19937& rng)
{
    dump::FindQuery q;
    q.matchCase = (selector & 2) != 0;
    q.wholeLine = (selector & 4) != 0;
    q.text = s.text;
    if (!q.wholeLine && !q.text.empty()) {
        const std::size_t from = rng() % q.text.size();
        q.text = q.text.substr(from, 1 + rng() % (q.text.size() - from));
    }
    if (!q.matchCase)
        for (char& c : q.text)
            if (c >= 'a' && c <= 'z' && rng() % 2 == 0)
                c = static_cast<char>(c - 'a' + 'A');
    return q;
}

bool lineMatches(const dump::FileDump& dump, dump::LineMatcher& matcher, std::uint64_t n)
{
    const facet::DumpLine l = dump.at(n);
    return l.form == facet::LineForm::Heading ? matcher.textMatches(dump.text(n)) : matcher.textMatches(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const Folder folder;
    const std::uint8_t selector = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const bool package = (selector & 1) != 0;
    const std::string path = folder.write(package ? "Facet0.uop" : "facet0_0_1.dat", bytes);

    dump::FileDump dump;
    Reference ref;
    if (package) {
        if (!readPackage(dump, ref, path))
            return 0;
    } else {
        readPlain(dump, ref, path, bytes);
    }

    check(dump.notice().empty(), "an unchanged file is never taken for changed");
    check(dump.size() == ref.lines, "the dump holds every line read, a damaged member's up to its fault");
    check(dump.headings().size() == ref.headingLines.size(), "one heading per member");
    for (std::size_t i = 0; i < ref.headingLines.size(); ++i)
        check(dump.headings()[i].line == ref.headingLines[i], "each heading where its member begins");

    // Sampled lines at random indexes, so that stretches and members are made again and again.
    std::mt19937 rng(static_cast<std::uint32_t>(selector) ^ static_cast<std::uint32_t>(size * 2654435761u));
    for (int k = 0; k < 64 && !ref.samples.empty(); ++k) {
        const Sample& s = ref.samples[rng() % ref.samples.size()];
        check(dump.at(s.index) == s.line, "a line read at its index is the run's");
        check(dump.text(s.index) == s.text, "a line's text is the run's");
    }

    Hash scanned;
    std::uint64_t next = 0;
    dump.scan(0, dump.size(), [&](std::uint64_t n, const facet::DumpLine& l) {
        check(n == next++, "a scan gives the lines in order");
        scanned.add(l);
        return false;
    });
    check(next == ref.lines && scanned.value == ref.values.value, "a scan gives every line as read");

    Hash saved;
    dump::writeText(dump, [&](std::string_view piece) { saved.add(piece); });
    check(saved.value == ref.text.value, "the saved text is the lines' text");

    for (int k = 0; k < 4 && !ref.samples.empty(); ++k) {
        const Sample& s = ref.samples[rng() % ref.samples.size()];
        dump::LineMatcher matcher(queryFor(s, selector, rng));
        const std::optional<std::uint64_t> first = dump::findInRange(dump, matcher, 0, dump.size(), false);
        check(first && *first <= s.index && lineMatches(dump, matcher, *first), "found forward at or before the line");
        const std::optional<std::uint64_t> last = dump::findInRange(dump, matcher, 0, dump.size(), true);
        check(last && *last >= s.index && lineMatches(dump, matcher, *last), "found backward at or after the line");
        if (*first > 0)
            check(!dump::findInRange(dump, matcher, 0, *first, true), "nothing matches before the first found");
    }

    check(dump.memoryBytes() <= dump::FileDump::memberCacheBytes + (std::size_t{8} << 20),
          "the dump's memory within its caches' bound");
    return 0;
}
