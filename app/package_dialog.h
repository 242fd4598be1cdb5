// The list of a package's members the browse dialog shows after a package was chosen:
// "All members" first, then the name, size and method of each; the chosen member's name
// is the result, facet::allMembersName for "All members".
#pragma once

#include "facet/package.h"

#include <QDialog>

#include <vector>

class QTreeWidget;

namespace app {

class PackageDialog final : public QDialog {
    Q_OBJECT

public:
    PackageDialog(const QString& packageName, const std::vector<facet::PackageMember>& members,
                  QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    // The text of the first row, which stands for every member.
    static constexpr const char* allMembersText = "All members";

    // The name of the member chosen, facet::allMembersName ("*") for "All members"; empty
    // when none is.
    QString chosenMember() const;

private:
    QTreeWidget* list_;
};

// The member to read of the package file at path, whose members are those given: the only
// one at once, else the one the user chooses from the list ("*" for all of them); an empty
// string when the user cancels or the package holds no members (the simple message box says so).
QString choosePackageMember(QWidget* parent, const QString& path, const std::vector<facet::PackageMember>& members);

}  // namespace app
