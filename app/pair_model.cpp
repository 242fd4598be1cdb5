/*
 * Presents the pair list as a two-column Qt table and builds row tooltips from a count of the
 * dump's land tiles. Rows added in a batch stay unannounced until endUpdate() copies the list's
 * size to shown_, the row count given to the view. The tile count lives in tally_; tallyFor_ and
 * talliedTo_ say which dump length it belongs to and how many lines it covers. The idle timer and
 * the tooltips both advance it through countTo(), so neither repeats the other's work.
 */
#include "pair_model.h"

#include "fault_points.h"

#include <QElapsedTimer>

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace app {

int PairListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int PairListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant PairListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= list_.size())
        return {};
    if (role == Qt::ToolTipRole) {
        const QString text = pairsBehind(index.row());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const idpairs::IdPair& row = list_.row(static_cast<std::size_t>(index.row()));
    const std::string& text = index.column() == 0 ? row.twoDId : row.uokrId;
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

QString landTiles(std::uint64_t n)
{
    return n == 1 ? QStringLiteral("1 land tile") : QStringLiteral("%1 land tiles").arg(n);
}

}  // namespace

QString PairListModel::pairsBehind(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= list_.size())
        return {};
    const idpairs::IdPair& pair = list_.row(static_cast<std::size_t>(row));
    const std::optional<std::int32_t> twoD = idpairs::captionValue(pair.twoDId);
    // The first column can be edited, so its text may be no number or lie out of range; such a row
    // has no tooltip. The upper bound keeps the cast to 16 bits below from wrapping, which would
    // turn 65537 into 1.
    if (!twoD || *twoD < 0 || *twoD > 0xFFFF)
        return {};
    std::vector<idpairs::PairStat> counts;
    try {
        counts = tally().pairsOf(static_cast<std::uint16_t>(*twoD));
    } catch (const std::bad_alloc&) {
        // Asked for by the event loop, where nothing may be thrown.
        return outOfMemory(QStringLiteral("counting the land tiles behind 2D ID %1").arg(*twoD));
    }
    if (counts.empty())
        return {};
    std::uint64_t total = 0;
    for (const idpairs::PairStat& c : counts)
        total += c.landTiles;
    // A single UOKR ID fits on one line. With 3 tiles under one ID and 1 under another, the
    // heading below reads "4 land tiles with 2 UOKR IDs" and a line for each ID follows.
    if (counts.size() == 1)
        return QStringLiteral("2D ID %1: %2, all with UOKR ID %3")
            .arg(*twoD)
            .arg(landTiles(total))
            .arg(counts.front().uokr);
    QString text =
        QStringLiteral("2D ID %1: %2 with %3 UOKR IDs").arg(*twoD).arg(landTiles(total)).arg(counts.size());
    for (const idpairs::PairStat& c : counts) {
        text += QStringLiteral("\nUOKR ID %1: %2").arg(c.uokr).arg(landTiles(c.landTiles));
        if (QString::number(c.uokr) == QString::fromStdString(pair.uokrId))
            text += QStringLiteral(" (listed)");
        // sources_ is empty for a single file, so no member is named then. The name is joined with
        // + because arg() could take a % in it for a place marker.
        if (c.source < sources_.size())
            text += QStringLiteral(", first in ") + sources_[c.source];
    }
    return text;
}

QVariant PairListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QStringLiteral("2D Client ID");
    case 1: return QStringLiteral("UOKR ID");
    default: return {};
    }
}

Qt::ItemFlags PairListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool PairListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole ||
        static_cast<std::size_t>(index.row()) >= shown_)
        return false;
    // The list holds local 8-bit text, so the edit is converted back the way data() decodes it.
    list_.setCaption(static_cast<std::size_t>(index.row()), value.toString().toLocal8Bit().toStdString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

const idpairs::PairCounts& PairListModel::tally() const
{
    countTo(store_ ? store_->size() : 0);
    return tally_;
}

void PairListModel::countTo(std::uint64_t end) const
{
    // A dump whose file changed keeps what was counted of the run's lines.
    if (!store_ || !store_->notice().empty())
        return;
    // A dump that changed since (a tooltip asked during a run) is counted again.
    const std::uint64_t lines = store_ ? store_->size() : 0;
    if (tallyFor_ != lines) {
        // clear() resets tallyFor_ but leaves tally_ filled; the mismatch seen here empties the
        // old counts before new ones go in.
        tally_.clear();
        tallyFor_ = lines;
        talliedTo_ = 0;
    }
    end = std::min(end, lines);
    if (talliedTo_ >= end)
        return;
    const auto count = [this](std::uint64_t, facet::BlockPosition, const facet::LandTile& tile) {
        tally_.count(tile.krGraphic, tile.uoGraphic, 0);  // no offset shown
    };
    // A count cut short by memory running out is counted again from the start when next asked.
    struct ForgetOnFailure {
        const PairListModel& model;
        bool done = false;
        ~ForgetOnFailure()
        {
            // talliedTo_ moves on once the whole range is counted, so after an exception tally_
            // may hold tiles beyond it. Resuming from there would count those twice.
            if (!done) {
                model.tally_.clear();
                model.tallyFor_.reset();
                model.talliedTo_ = 0;
            }
        }
    } forget{*this};
    faultPoint(FaultPoint::Tooltip);
    // Over the members of a package, each member's land tiles follow its heading.
    const std::vector<dump::FileDump::Heading>& headings = store_->headings();
    if (headings.empty()) {
        store_->landTiles(talliedTo_, end, count);
    } else {
        for (std::size_t i = 0; i < headings.size(); ++i) {
            const std::uint64_t first = std::max(talliedTo_, headings[i].line);
            const std::uint64_t last = std::min(end, i + 1 < headings.size() ? headings[i + 1].line : lines);
            if (first >= last)
                continue;
            tally_.setSource(static_cast<std::uint32_t>(i));
            store_->landTiles(first, last, count);
        }
    }
    talliedTo_ = end;
    forget.done = true;
}

void PairListModel::countWhenIdle()
{
    if (!idleCount_) {
        idleCount_ = new QTimer(this);
        connect(idleCount_, &QTimer::timeout, this, &PairListModel::countSome);
    }
    // A zero interval fires on each pass of the event loop; countSome() stops the timer when
    // nothing is left to count.
    idleCount_->start(0);
}

void PairListModel::countSome()
{
    const std::uint64_t lines = store_ ? store_->size() : 0;
    if ((tallyFor_ == lines && talliedTo_ >= lines) || !store_ || !store_->notice().empty()) {
        idleCount_->stop();
        return;
    }
    if (idle_ && !idle_())
        return;
    // Pieces of about a millisecond, for a few milliseconds at a time.
    constexpr std::uint64_t piece = std::uint64_t{1} << 17;
    QElapsedTimer clock;
    clock.start();
    try {
        do {
            // countTo() restarts when the dump's length has changed, so the target then starts
            // from 0 too. For 300000 lines the ends are 131072, 262144 and 300000, the last cut by
            // countTo(). Should a notice appear midway, countTo() does nothing and the clock ends
            // the loop.
            countTo((tallyFor_ == lines ? talliedTo_ : 0) + piece);
        } while (talliedTo_ < lines && clock.elapsed() < 4);
    } catch (const std::bad_alloc&) {
        // Counted when a tooltip asks, which then says what ran out.
        idleCount_->stop();
    }
}

void PairListModel::clear()
{
    beginResetModel();
    list_.clear();
    tallyFor_.reset();
    talliedTo_ = 0;
    if (idleCount_)
        idleCount_->stop();
    sources_.clear();
    shown_ = 0;
    endResetModel();
}

void PairListModel::endUpdate()
{
    batch_ = false;
    beginResetModel();
    // Must change between the two reset calls: the view asks for rowCount() again when the reset
    // ends.
    shown_ = list_.size();
    endResetModel();
}

void PairListModel::sortRows()
{
    if (batch_) {
        // No layout signals during a batch, since the reset in endUpdate() makes the view read the
        // sorted rows anew.
        list_.sort();
        return;
    }
    emit layoutAboutToBeChanged();
    list_.sort();
    emit layoutChanged();
}

}  // namespace app
