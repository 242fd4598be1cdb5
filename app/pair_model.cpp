#include "pair_model.h"

#include <string>

namespace app {

int PairListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int PairListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant PairListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= list_.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const idpairs::IdPair& row = list_.row(static_cast<std::size_t>(index.row()));
    const std::string& text = index.column() == 0 ? row.twoDId : row.uokrId;
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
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
    list_.setCaption(static_cast<std::size_t>(index.row()), value.toString().toLocal8Bit().toStdString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void PairListModel::clear()
{
    beginResetModel();
    list_.clear();
    shown_ = 0;
    endResetModel();
}

void PairListModel::endUpdate()
{
    batch_ = false;
    beginResetModel();
    shown_ = list_.size();
    endResetModel();
}

void PairListModel::sortRows()
{
    if (batch_) {
        list_.sort();
        return;
    }
    emit layoutAboutToBeChanged();
    list_.sort();
    emit layoutChanged();
}

}  // namespace app
