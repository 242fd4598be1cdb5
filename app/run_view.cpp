#include "run_view.h"

#include "anchors.h"
#include "dump_view.h"
#include "qt_text.h"

#include "facet/captions.h"
#include "facet/package.h"
#include "facet/package_run.h"
#include "facet/resolve.h"
#include "fileio/io_error.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QStringList>

#include <chrono>
#include <vector>

namespace app {

void RunView::runStarted(std::string_view fileName, std::uint64_t fileSize)
{
    // Over the members of a package the run was started once, for all of them.
    if (!members_)
        start(fromUtf8(fileName), fileSize);
}

void RunView::beginMembers(const QString& name, std::uint64_t size)
{
    start(name, size);
    members_ = true;
    beginBatchNow();
}

void RunView::endMembers(const facet::RunTotals& totals)
{
    members_ = false;
    totalsRead(totals);
    endDumpBatch();
    sortList();
    endListBatch();
}

void RunView::abandonMembers()
{
    if (!members_)
        return;
    members_ = false;
    endDumpBatch();
    endListBatch();
}

void RunView::heading(std::size_t index, std::string name)
{
    to_.dump.beginPart(index, std::move(name));
    index_.headerLines = 0;
    to_.dumpView.dumpChanged();
    handleInput();
}

void RunView::start(const QString& name, std::uint64_t fileSize)
{
    to_.runName.setCaption(name);
    base_ = 0;
    scale_ = ProgressScale(fileSize);
    // 4096 steps are finer than any bar is wide.
    step_ = std::max<std::uint64_t>(1, fileSize / 4096);
    next_ = nextHere_ = step_;
    position_ = shown_ = 0;
    to_.progressBar.setRange(0, scale_.maximum());
    to_.progressBar.setValue(0);
    to_.dumpView.clear();
    to_.pairs.clear();
    std::fill(twoDMet_.begin(), twoDMet_.end(), std::uint8_t{0});
    showPairCount();
}

void RunView::record(const facet::HeaderRecord& r)
{
    index_.record(r);
    to_.dumpView.dumpChanged();
}

void RunView::beginBatchNow()
{
    to_.dumpView.beginUpdate();
    to_.pairs.beginUpdate();
}

void RunView::totalsRead(const facet::RunTotals& totals)
{
    if (members_)
        return;
    using facet::Caption;
    to_.delimiters.setCaption(QString::fromLatin1(facet::totalCaption(Caption::Delimiters, totals.delimiters)));
    to_.landTiles.setCaption(QString::fromLatin1(facet::totalCaption(Caption::LandTiles, totals.landTiles)));
    to_.staticTiles.setCaption(QString::fromLatin1(facet::totalCaption(Caption::StaticTiles, totals.staticTiles)));
}

void RunView::endDumpBatch()
{
    if (members_)
        return;
    showProgress();
    to_.dumpView.endUpdate();
    // The dump's lines are shown before the list is sorted.
    handleInput();
}

void RunView::sortList()
{
    if (!members_)
        to_.pairs.sortRows();
}

void RunView::endListBatch()
{
    if (!members_)
        to_.pairs.endUpdate();
}

void RunView::showProgress()
{
    if (position_ != shown_) {
        shown_ = position_;
        to_.progressBar.setValue(scale_.value(position_));
    }
}

void RunView::handleInput()
{
    // Within the dump's batch the run yields every 64 records, far more often than anybody
    // can see: a yield less than yieldPeriod after the last one that handled messages returns
    // at once. Asking the system for messages costs a system call.
    const auto now = std::chrono::steady_clock::now();
    const bool batch = to_.dumpView.updating();
    if (batch) {
        if (now - lastYield_ < yieldPeriod)
            return;
        lastYield_ = now;
    }
    flushCount();
    // The bar repaints as it takes its value: within the batch, at a pace the eye follows.
    if (!batch || now - lastShown_ >= paintPeriod) {
        lastShown_ = now;
        showProgress();
    }
    QCoreApplication::processEvents();
}

void RunView::showPairCount()
{
    pairCountStale_ = false;
    to_.pairCount.setCaption(QString::fromStdString(facet::pairCountCaption(to_.pairs.list().size())));
}

void RunView::complete() { to_.progressBar.setValue(scale_.maximum()); }

namespace {

// Runs read through view, and brings the pair count up to date however it ends.
void readThrough(RunView& view, const std::function<facet::RunOutcome()>& read)
{
    struct CountOnExit {
        RunView& view;
        ~CountOnExit() { view.flushCount(); }
    } countOnExit{view};
    read().throwIfFailed();
    view.complete();
}

}  // namespace

void readFile(RunView& view, const facet::Input& input)
{
    if (input.kind == facet::InputKind::Member) {
        if (const facet::PackageMember* member = input.memberEntry()) {
            readMember(view, *input.package, *member, input.name);
            return;
        }
        std::rethrow_exception(input.packageError);
    }
    dump::FileDump& dump = view.dump();
    readThrough(view, [&] {
        // The dump's own handle on the file, kept while its lines are shown, is the run's.
        dump.openFile(input.name);
        dump.beginPart();
        const facet::RunOutcome outcome =
            facet::readFacet(dump.source(), input.name, view, facet::ByteStream::ReadAhead::On);
        dump.runEnded();
        return outcome;
    });
}

void readCopy(RunView& view, const std::string& path, const std::string& name)
{
    dump::FileDump& dump = view.dump();
    readThrough(view, [&] {
        dump.openFile(path);
        dump.beginPart();
        const facet::RunOutcome outcome = facet::readFacet(dump.source(), name, view, facet::ByteStream::ReadAhead::On);
        dump.runEnded();
        return outcome;
    });
}

void readMember(RunView& view, const facet::Package& package, const facet::PackageMember& member,
                const std::string& name)
{
    dump::FileDump& dump = view.dump();
    readThrough(view, [&] {
        dump.openPackage(package);
        const auto index = static_cast<std::size_t>(&member - package.members().data());
        dump.beginPart(index);
        const facet::RunOutcome outcome = facet::readMember(package, member, name, view, dump.accessPoints(index));
        dump.runEnded();
        return outcome;
    });
}

MemberErrors readAllMembers(RunView& view, const QString& name, const facet::Package& package,
                            const std::function<bool()>& stopRequested)
{
    const std::vector<facet::PackageMember>& members = package.members();
    std::uint64_t size = 0;
    std::vector<QString> names;
    for (const facet::PackageMember& m : members) {
        size += m.size;
        names.push_back(fromUtf8(m.name));
    }
    struct EndOnExit {
        RunView& view;
        ~EndOnExit()
        {
            view.flushCount();
            view.abandonMembers();
        }
    } endOnExit{view};
    view.dump().openPackage(package);
    view.beginMembers(name, size);
    view.setSources(std::move(names));
    // The window handles its input while a member it waits for is inflated.
    // Their access points go to the dump, which reads the members' lines through them.
    dump::FileDump& dump = view.dump();
    facet::MembersRun run(
        package, [] { QCoreApplication::processEvents(); },
        [&dump](std::size_t index) { return dump.accessPoints(index); });

    // Each member as facetdump reads it: under its heading, a damaged one reported after
    // the run while the others are read.
    facet::RunTotals totals;
    MemberErrors errors;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A close asked for stops the run between two members.
        if (stopRequested())
            throw RunStopped{};
        const facet::PackageMember& m = members[i];
        const std::string memberName = facet::memberPath(package.name(), m.name);
        view.heading(i, memberName);
        const facet::RunOutcome outcome = run.read(i, view);
        totals.delimiters += outcome.totals.delimiters;
        totals.landTiles += outcome.totals.landTiles;
        totals.staticTiles += outcome.totals.staticTiles;
        if (outcome.error && ++errors.count <= MemberErrors::kept) {
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& e) {
                errors.first << QStringLiteral("cannot read %1: %2")
                                    .arg(shownName(memberName),
                                         fromUtf8(fileio::failureText(e, fileio::FileNamed::ByCaller)));
            }
        }
        view.nextMember(m.size);
    }
    view.endMembers(totals);
    view.dump().runEnded();
    view.complete();
    run.close();
    return errors;
}

}  // namespace app
