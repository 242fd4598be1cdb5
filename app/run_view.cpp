#include "run_view.h"

#include "anchors.h"
#include "dump_view.h"
#include "qt_text.h"

#include "facet/captions.h"
#include "facet/package.h"
#include "facet/resolve.h"
#include "fileio/io_error.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QStringList>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace app {

namespace {

// Inflates the package's zlib members on threads of their own, up to two ahead of the member
// the run reads, so that inflating overlaps reading. Only a member that inflated whole without
// a fault is handed over; any other is read in place as before, so that a damaged member's
// run goes exactly as it would (its records up to the fault, then its error).
class MembersAhead {
public:
    // The bytes of the members inflated ahead together at most; a larger member is inflated
    // as it is read: two of them in memory at once would cost more than the time saved.
    static constexpr std::uint64_t largest = std::uint64_t{64} << 20;
    // Members inflated at once: the run's thread mostly waits for them, so that two keep
    // both cores busy.
    static constexpr std::size_t depth = 2;

    // Starts on the first members worth it.
    MembersAhead(const facet::Package& package, const std::string& path)
        : package_(package), file_(path), members_(package.members())
    {
        fill();
    }
    MembersAhead(const MembersAhead&) = delete;
    MembersAhead& operator=(const MembersAhead&) = delete;

    // The bytes of the member at index when it was inflated ahead and whole; empty otherwise.
    // Waits for them, letting the window handle its input meanwhile, then starts on the next
    // members worth it. Members are taken in order.
    std::optional<std::vector<std::uint8_t>> take(std::size_t index)
    {
        std::optional<std::vector<std::uint8_t>> bytes;
        if (!ahead_.empty() && ahead_.front().index == index) {
            Ahead& a = ahead_.front();
            while (a.bytes.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout)
                QCoreApplication::processEvents();
            bytes = a.bytes.get();
            inFlight_ -= members_[index].size;
            ahead_.pop_front();
        }
        fill();
        return bytes;
    }

private:
    struct Ahead {
        std::size_t index;
        std::future<std::optional<std::vector<std::uint8_t>>> bytes;
    };

    // Starts on the zlib members after the last one started, while there is room.
    void fill()
    {
        for (; next_ < members_.size() && ahead_.size() < depth; ++next_) {
            const facet::PackageMember& m = members_[next_];
            if (m.method != static_cast<std::uint16_t>(facet::PackageMethod::Zlib) || m.size > largest)
                continue;
            if (!ahead_.empty() && inFlight_ + m.size > largest)
                return;
            inFlight_ += m.size;
            ahead_.push_back({next_, std::async(std::launch::async, [this, &m] { return inflate(m); })});
        }
    }

    std::optional<std::vector<std::uint8_t>> inflate(const facet::PackageMember& m)
    {
        try {
            const std::unique_ptr<facet::BlockSource> source = package_.open(file_, m);
            std::vector<std::uint8_t> bytes(m.size);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const std::size_t got = source->readAt(done, std::span<std::uint8_t>(bytes).subspan(done));
                if (got == 0)
                    return std::nullopt;
                done += got;
            }
            return bytes;
        } catch (...) {
            return std::nullopt;
        }
    }

    const facet::Package& package_;
    facet::FileSource file_;  // the threads' own handle on the package (reads at offsets)
    const std::vector<facet::PackageMember>& members_;
    std::size_t next_ = 0;         // the first member not yet looked at
    std::uint64_t inFlight_ = 0;   // the bytes of the members in ahead_
    // Last: they are waited for before the rest goes.
    std::deque<Ahead> ahead_;
};

}  // namespace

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
    yield();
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

void RunView::heading(std::string name)
{
    to_.dump.addHeading(std::move(name));
    to_.dumpView.dumpChanged();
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
    to_.dump.clear();
    to_.dumpView.clear();
    to_.pairs.clear();
    showPairCount();
}

void RunView::record(const facet::HeaderRecord& r)
{
    to_.dump.add(r);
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

void RunView::yield()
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

void readFile(RunView& view, const std::string& fileName)
{
    struct CountOnExit {
        RunView& view;
        ~CountOnExit() { view.flushCount(); }
    } countOnExit{view};
    facet::readFacetWith(fileName, view).throwIfFailed();
    view.complete();
}

QString readAllMembers(RunView& view, const QString& name, const std::string& packagePath,
                       const std::function<bool()>& stopRequested)
{
    facet::FileSource file(packagePath);
    const facet::Package package(file, packagePath);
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
    view.beginMembers(name, size);
    view.setSources(std::move(names));
    MembersAhead ahead(package, packagePath);

    // Each member as facetdump reads it: under its heading, a damaged one reported after
    // the run while the others are read.
    facet::RunTotals totals;
    QStringList errors;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A close asked for stops the run between two members.
        if (stopRequested())
            throw RunStopped{};
        const facet::PackageMember& m = members[i];
        const std::string memberName = facet::memberPath(packagePath, m.name);
        view.heading(memberName);
        facet::RunOutcome outcome;
        std::optional<std::vector<std::uint8_t>> inflated = ahead.take(i);
        try {
            if (inflated) {
                facet::MemorySource source(*inflated);
                outcome = facet::readFacetWith(source, memberName, view);
            } else {
                const std::unique_ptr<facet::BlockSource> source = package.open(file, m);
                outcome = facet::readFacetWith(*source, memberName, view, facet::ByteStream::ReadAhead::On);
            }
        } catch (const fileio::IoError&) {
            outcome.error = std::current_exception();
        }
        totals.delimiters += outcome.totals.delimiters;
        totals.landTiles += outcome.totals.landTiles;
        totals.staticTiles += outcome.totals.staticTiles;
        if (outcome.error) {
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& e) {
                errors << QStringLiteral("cannot read %1: %2")
                              .arg(fromUtf8(memberName), fromUtf8(fileio::failureText(e, fileio::FileNamed::ByCaller)));
            }
        }
        view.nextMember(m.size);
    }
    view.endMembers(totals);
    view.complete();
    file.close();
    return errors.join(QLatin1Char('\n'));
}

}  // namespace app
