// The list of a package's members the browse dialog shows after a package was chosen:
// "All members" first, then the name, size and method of each; the chosen member's name
// is the result, facet::allMembersName for "All members". The list is a view over a model
// of the package's table: a row costs nothing until it is shown, so a package of a million
// members opens at once.
#pragma once

#include "facet/package.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <cstdint>
#include <vector>

class QTreeView;

namespace app {

// The rows of the member list over the package's table, which must outlive it: "All
// members", then one row per member; columns name, size, method. Qt::UserRole of a row's
// first column is the name the row stands for ("*" for all members).
class MemberModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit MemberModel(const std::vector<facet::PackageMember>& members, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const std::vector<facet::PackageMember>& members_;
    std::uint64_t total_ = 0;  // the members' sizes summed, for "All members"
};

class PackageDialog final : public QDialog {
    Q_OBJECT

public:
    PackageDialog(const QString& packageName, const std::vector<facet::PackageMember>& members,
                  QWidget* parent = nullptr);

    QTreeView* list() const { return list_; }
    // The text of the first row, which stands for every member.
    static constexpr const char* allMembersText = "All members";

    // The name of the member chosen, facet::allMembersName ("*") for "All members"; empty
    // when none is.
    QString chosenMember() const;

private:
    MemberModel* model_;
    QTreeView* list_;
};

// The member to read of the package file at path, whose members are those given: the only
// one at once, else the one the user chooses from the list ("*" for all of them); an empty
// string when the user cancels or the package holds no members (the simple message box says so).
QString choosePackageMember(QWidget* parent, const QString& path, const std::vector<facet::PackageMember>& members);

}  // namespace app
