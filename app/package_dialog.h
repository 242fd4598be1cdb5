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

// Lets the user choose a member of the package file at path; the member's name, or an
// empty string when the user cancels. Raises IoError (PackageError for a damaged package).
QString choosePackageMember(QWidget* parent, const QString& path);

}  // namespace app
