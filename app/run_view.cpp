/*
 * Turns the batches of a running job into updates of the dump view, the pair list, the progress
 * bar and the captions. The calls come in the order started(), batch() any number of times, then
 * ended(), or abandon() when handling them failed. batch_ records that both the dump view and the
 * list are holding back their updates, so that each begin is matched by one end.
 */
#include "run_view.h"

#include "anchors.h"
#include "dump_view.h"
#include "qt_text.h"

#include "facet/captions.h"
#include "fileio/io_error.h"

#include <QProgressBar>

#include <exception>
#include <utility>

namespace app {

void RunView::started(const QString& name, std::uint64_t size, std::vector<QString> sources)
{
    to_.runName.setCaption(name);
    scale_ = ProgressScale(size);
    shown_ = 0;
    // The scale halves sizes until they fit an int: 6442450944 bytes are shifted by 2 to a maximum
    // of 1610612736.
    to_.progressBar.setRange(0, scale_.maximum());
    to_.progressBar.setValue(0);
    to_.dumpView.clear();
    to_.pairs.clear();
    showPairCount();
    if (members_) {
        // Has to follow the clear() above, which empties the sources. Over members the updates are
        // held back from the start; otherwise batch() does so at the header.
        to_.pairs.setSources(std::move(sources));
        beginBatch();
    }
}

void RunView::beginBatch()
{
    if (batch_)
        return;
    batch_ = true;
    to_.dumpView.beginUpdate();
    to_.pairs.beginUpdate();
}

void RunView::batch(const dump::RunBatch& batch)
{
    for (const dump::IndexStep& step : batch.index) {
        if (step.kind == dump::IndexStep::Kind::Checkpoint)
            faultPoint(FaultPoint::Run);
        dump::applyIndex(to_.dump, step);
        // The header's lines are shown at once; the records' when the run ends.
        if (step.kind == dump::IndexStep::Kind::Header || step.kind == dump::IndexStep::Kind::Part) {
            // The view learns of the header's lines before beginBatch() holds back further
            // updates, so they are visible during the run.
            to_.dumpView.dumpChanged();
            if (step.kind == dump::IndexStep::Kind::Header)
                beginBatch();
        }
    }
    bool added = false;
    for (const dump::NewPair& p : batch.pairs)
        added = to_.pairs.add(p.twoDId, p.uokrId) || added;
    if (added)
        showPairCount();
    showProgress(batch.position);
}

void RunView::ended(const facet::RunTotals& totals, bool completed)
{
    if (completed) {
        using facet::Caption;
        to_.delimiters.setCaption(QString::fromLatin1(facet::totalCaption(Caption::Delimiters, totals.delimiters)));
        to_.landTiles.setCaption(QString::fromLatin1(facet::totalCaption(Caption::LandTiles, totals.landTiles)));
        to_.staticTiles.setCaption(QString::fromLatin1(facet::totalCaption(Caption::StaticTiles, totals.staticTiles)));
    }
    // A run that failed before its records began no batch.
    if (batch_) {
        to_.dumpView.endUpdate();
        // Sorted while the list's batch is still on, so the view gets the ordered rows in one
        // reset. A run that did not complete leaves them in the order they were added.
        if (completed)
            to_.pairs.sortRows();
        to_.pairs.endUpdate();
        batch_ = false;
    }
    showPairCount();
    if (completed)
        to_.progressBar.setValue(scale_.maximum());
}

void RunView::abandon()
{
    if (!batch_)
        return;
    batch_ = false;
    // ended() may have been cut short after ending the dump view's update but before clearing
    // batch_, so the view itself is asked.
    if (to_.dumpView.updating())
        to_.dumpView.endUpdate();
    to_.pairs.endUpdate();
}

void RunView::showProgress(std::uint64_t position)
{
    if (position != shown_) {
        shown_ = position;
        to_.progressBar.setValue(scale_.value(position));
    }
}

void RunView::showPairCount()
{
    to_.pairCount.setCaption(QString::fromStdString(facet::pairCountCaption(to_.pairs.list().size())));
}

MemberErrors RunView::memberErrors(const dump::RunResult& result)
{
    MemberErrors errors;
    // The full number of failures, which may exceed the number of messages collected below.
    errors.count = result.failedMembers;
    for (const dump::MemberFailure& f : result.failures) {
        try {
            std::rethrow_exception(f.error);
        } catch (const std::exception& e) {
            errors.first << QStringLiteral("cannot read %1: %2")
                                .arg(shownName(f.name), fromUtf8(fileio::failureText(e, fileio::FileNamed::ByCaller)));
        }
    }
    return errors;
}

}  // namespace app
