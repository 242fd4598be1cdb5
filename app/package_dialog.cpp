/*
 * Asks the user which member of a package to read, and skips the question when there is nothing to
 * choose. choosePackageMember answers directly for zero or one member; otherwise it runs a modal
 * dialog whose tree view draws its rows from a table model over the caller's vector. The choice
 * travels as the Qt::UserRole value of the current row's first column, separate from the text
 * shown there. An empty string means that nothing was chosen.
 */
#include "package_dialog.h"

#include "qt_text.h"
#include "message_boxes.h"

#include "facet/resolve.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace app {

MemberModel::MemberModel(const std::vector<facet::PackageMember>& members, QObject* parent)
    : QAbstractTableModel(parent), members_(members)
{
    // Summed once here, so that drawing the first row never walks the whole table again.
    for (const facet::PackageMember& m : members)
        total_ += m.size;
}

int MemberModel::rowCount(const QModelIndex& parent) const
{
    // "All members" only where there are members; a row count beyond int is cut there.
    if (parent.isValid() || members_.empty())
        return 0;
    // The extra row is "All members": 3 members give 4 rows.
    return static_cast<int>(std::min<std::size_t>(members_.size() + 1, std::numeric_limits<int>::max()));
}

// A valid parent has no columns, just as it has no rows: the table is flat, with nothing below a
// row.
int MemberModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant MemberModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const bool all = index.row() == 0;
    // Rows are one ahead of the vector: row 3 is members_[2]. For row 0 m is null, so each use of
    // it below must first test all.
    const facet::PackageMember* m = all ? nullptr : &members_[static_cast<std::size_t>(index.row() - 1)];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return all ? QString::fromLatin1(PackageDialog::allMembersText) : fromUtf8(m->name);
        case 1: return QString::number(all ? total_ : m->size);
        case 2: return all ? QString() : QString::fromStdString(facet::methodName(m->method));
        default: return {};
        }
    case Qt::UserRole:
        return index.column() == 0 ? (all ? QString::fromLatin1(facet::allMembersName) : fromUtf8(m->name)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: return {};
    }
}

QVariant MemberModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QStringLiteral("Name");
    case 1: return QStringLiteral("Size");
    case 2: return QStringLiteral("Method");
    default: return {};
    }
}

PackageDialog::PackageDialog(const QString& packageName, const std::vector<facet::PackageMember>& members,
                             QWidget* parent)
    : QDialog(parent), model_(new MemberModel(members, this))
{
    setObjectName(QStringLiteral("PackageMembers"));
    setWindowTitle(QStringLiteral("Please select a member of %1").arg(packageName));
    setSizeGripEnabled(true);
    resize(420, 320);

    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("Members"));
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setItemsExpandable(false);
    // Every row as tall as the first: the view then never measures the rows it does not show.
    list_->setUniformRowHeights(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setModel(model_);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Otherwise the last column would also take spare width, which is meant for the names.
    list_->header()->setStretchLastSection(false);
    const bool any = model_->rowCount() > 0;
    // With a current row from the start, OK gives "*" even if the user touches nothing.
    if (any)
        list_->setCurrentIndex(model_->index(0, 0));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeView::activated, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

QString PackageDialog::chosenMember() const
{
    const QModelIndex current = list_->currentIndex();
    // The current index may lie in the size or method column, where Qt::UserRole is empty, so the
    // name is fetched from column 0 of the same row.
    return current.isValid() ? model_->index(current.row(), 0).data(Qt::UserRole).toString() : QString();
}

QString choosePackageMember(QWidget* parent, const QString& path, const std::vector<facet::PackageMember>& members)
{
    if (members.empty()) {
        messageBoxes().showMessage(QStringLiteral("%1 holds no members").arg(path));
        return {};
    }
    if (members.size() == 1)
        return fromUtf8(members.front().name);
    PackageDialog dialog(QFileInfo(path).fileName(), members, parent);
    // Needed because the list keeps its current row after a cancel: chosenMember() would still
    // return a name.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenMember();
}

}  // namespace app
