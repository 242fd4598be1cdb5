// The list of a package's members the browse dialog shows after a package was chosen:
// name, size and method of each; the chosen member's name is the result.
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
    // The name of the member chosen; empty when none is.
    QString chosenMember() const;

private:
    QTreeWidget* list_;
};

// The member of the package file at path to read: the only one at once, else the one
// the user chooses from the list; an empty string when the user cancels or the package
// holds no members (the simple message box says so). Raises IoError (PackageError for a
// damaged package).
QString choosePackageMember(QWidget* parent, const QString& path);

}  // namespace app
