// The ID list's model: the core's pair list itself, shown as the two columns
// "2D Client ID" and "UOKR ID". During a batch update new rows stay out of the view;
// they reach it in one step when the batch ends.
#pragma once

#include "dump/file_dump.h"
#include "idpairs/pair_list.h"
#include "idpairs/pair_tally.h"

#include <QAbstractTableModel>

#include <cstdint>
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
    // land tiles are counted when the first tooltip asks, not during the run.
    QString pairsBehind(int row) const;
    // The members of a package read in one run, in reading order (none for one file), as
    // the dump's headings name them.
    void setSources(std::vector<QString> names) { sources_ = std::move(names); }
    void clear();
    void beginUpdate() { batch_ = true; }
    void endUpdate();
    // Orders the rows by the list's own order (idpairs::compareCaptions).
    void sortRows();

private:
    // The counts of the dump's land tiles, made at the first tooltip after a run.
    const idpairs::PairTally& tally() const;

    idpairs::PairList list_;
    const dump::FileDump* store_ = nullptr;
    mutable idpairs::PairTally tally_;
    mutable std::optional<std::uint64_t> talliedLines_;  // the dump's lines when counted; none since a clear
    std::vector<QString> sources_;
    std::size_t shown_ = 0;  // rows the view knows of
    bool batch_ = false;
};

}  // namespace app
