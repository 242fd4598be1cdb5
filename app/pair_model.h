// The ID list's model: the core's pair list itself, shown as the two columns
// "2D Client ID" and "UOKR ID". During a batch update new rows stay out of the view;
// they reach it in one step when the batch ends.
#pragma once

#include "dump/file_dump.h"
#include "idpairs/pair_list.h"
#include "idpairs/pair_count.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace app {

class PairListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    const idpairs::PairList& list() const noexcept { return list_; }
    // The dump whose land tiles the tooltips count.
    void setLandTiles(const dump::FileDump* store) noexcept { store_ = store; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only the first column may be edited; the list's index follows the new caption.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Adds a land tile's pair unless its 2D ID has a row; true when a row was added. Pairs
    // come only from a run, inside its batch update: the rows reach the view at its end.
    bool add(std::uint16_t twoDId, std::uint16_t uokrId) { return list_.add(twoDId, uokrId); }
    // A row's tooltip: how many land tiles carry its 2D ID, and with which UOKR IDs; over
    // the members of a package, the member where each UOKR ID was met first. The dump's
    // land tiles are counted after the run while the window is idle (countWhenIdle()), the
    // rest when a tooltip asks first; not during the run.
    QString pairsBehind(int row) const;
    // Starts counting the dump's land tiles a piece at a time whenever idle() says the
    // window is idle, so that the first tooltip finds them counted.
    void countWhenIdle();
    void setIdleCheck(std::function<bool()> idle) { idle_ = std::move(idle); }
    // The members of a package read in one run, in reading order (none for one file), as
    // the dump's headings name them.
    void setSources(std::vector<QString> names) { sources_ = std::move(names); }
    void clear();
    void beginUpdate() { batch_ = true; }
    void endUpdate();
    // Orders the rows by the list's own order (idpairs::compareCaptions).
    void sortRows();

private:
    // The counts of the dump's land tiles: what is left to count is counted now.
    const idpairs::PairCounts& tally() const;
    // Counts the land tiles of the lines [talliedTo_, end); a dump of other lines than
    // those counted for is counted from the start.
    void countTo(std::uint64_t end) const;
    void countSome();

    idpairs::PairList list_;
    const dump::FileDump* store_ = nullptr;
    mutable idpairs::PairCounts tally_{true};
    mutable std::optional<std::uint64_t> tallyFor_;  // the dump's lines counted for; none since a clear
    mutable std::uint64_t talliedTo_ = 0;            // the lines counted so far
    QTimer* idleCount_ = nullptr;
    std::function<bool()> idle_;
    std::vector<QString> sources_;
    std::size_t shown_ = 0;  // rows the view knows of
    bool batch_ = false;
};

}  // namespace app
