/*
 * Lets the user pick one member of a package, or all of them, from a modal list.
 * choosePackageMember() answers without a dialog when the package has fewer than two members, and
 * otherwise runs PackageDialog and returns its chosenMember(). Each row keeps its result under
 * Qt::UserRole in column 0, apart from the text shown, so the constructor's rows and
 * chosenMember() must agree on that role.
 */
#include "package_dialog.h"

#include "qt_text.h"
#include "message_boxes.h"

#include "facet/resolve.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdint>

namespace app {

PackageDialog::PackageDialog(const QString& packageName, const std::vector<facet::PackageMember>& members,
                             QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PackageMembers"));
    setWindowTitle(QStringLiteral("Please select a member of %1").arg(packageName));
    setSizeGripEnabled(true);
    resize(420, 320);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("Members"));
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Method")});
    // The whole package first: its size is the members' sum.
    if (!members.empty()) {
        // Members of size 100 and 250 give 350 in the first row.
        std::uint64_t total = 0;
        for (const facet::PackageMember& m : members)
            total += m.size;
        auto* all = new QTreeWidgetItem(list_);
        all->setText(0, QString::fromLatin1(allMembersText));
        // The result differs from the shown text here, so a member that is itself called "All
        // members" still gives its own name.
        all->setData(0, Qt::UserRole, QString::fromLatin1(facet::allMembersName));
        all->setText(1, QString::number(total));
        all->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (const facet::PackageMember& m : members) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, fromUtf8(m.name));
        item->setData(0, Qt::UserRole, fromUtf8(m.name));
        item->setText(1, QString::number(m.size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, QString::fromStdString(facet::methodName(m.method)));
    }
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // A tree's header stretches its last column by default; with that off, the spare width goes to
    // the names alone.
    list_->header()->setStretchLastSection(false);
    // With a row current from the start, pressing OK at once means the whole package.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(list_->topLevelItemCount() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemActivated, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

QString PackageDialog::chosenMember() const
{
    const QTreeWidgetItem* item = list_->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

QString choosePackageMember(QWidget* parent, const QString& path, const std::vector<facet::PackageMember>& members)
{
    // The caller gets the same empty string as for a cancel; the message is the only difference.
    if (members.empty()) {
        messageBoxes().showMessage(QStringLiteral("%1 holds no members").arg(path));
        return {};
    }
    if (members.size() == 1)
        return fromUtf8(members.front().name);
    PackageDialog dialog(QFileInfo(path).fileName(), members, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenMember();
}

}  // namespace app
