// The window and packages: Start over PKG.uop/NAME, browsing into a package and choosing
// one of its members, and damaged packages in the error dialog.
#include "app/hlavni.h"
#include "app/message_boxes.h"
#include "app/package_dialog.h"
#include "form_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Runs answer on the member list once it shows (from inside its event loop), looking
// for it every few milliseconds.
void whenMembersShow(const std::function<void(app::PackageDialog&)>& answer)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<app::PackageDialog*>(w); d && d->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(*d);
                return;
            }
    });
    poll->start();
}

}  // namespace

class PackageTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        package_ = dir_.filePath(QStringLiteral("facet0.uop"));
        QCOMPARE(QProcess::execute(QStringLiteral(FACETGEN_PATH),
                                   {QStringLiteral("--package"), QStringLiteral("--members"), QStringLiteral("3"),
                                    QStringLiteral("--blocks"), QStringLiteral("1"), package_}),
                 0);
        QFile damaged(dir_.filePath(QStringLiteral("damaged.uop")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray("MYQ\0", 4) + QByteArray(40, '\0'));
    }

    // A member reads as the command line reads it; Label3 shows the name as typed and the
    // bar counts the member's bytes.
    void startOnAMember()
    {
        TForm1& f = *form_;
        const QString name = package_ + QStringLiteral("/FACET0_0_2.dat");
        f.Cesta->setText(name);
        f.TlGoClick();
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
        QCOMPARE(dumpLines(f), run(QStringLiteral(FACETDUMP_PATH), {name}));
        QCOMPARE(f.Label3->text(), name);
        const QStringList sizes = run(QStringLiteral(FACETDUMP_PATH), {QStringLiteral("--list"), package_});
        QCOMPARE(sizes.size(), 4);
        const int size = sizes[2].section(QLatin1Char('\t'), 5, 5).toInt();
        QVERIFY(size > 1000);
        QCOMPARE(f.ProgressBar->maximum(), size);
        QCOMPARE(f.ProgressBar->value(), size);

        // A member the package does not hold, or a package that is not there.
        for (const QString& missing : {package_ + QStringLiteral("/facet0_0_0.dat"),
                                       dir_.filePath(QStringLiteral("none.uop/none_0_1.dat"))}) {
            boxes_ = {};
            f.Cesta->setText(missing);
            f.TlGoClick();
            QCOMPARE(boxes_.messages, QStringList{QStringLiteral("File : %1 do not exist!").arg(missing)});
            QCOMPARE(f.Label3->text(), name);
        }

        // A damaged package goes to the error dialog, naming the package.
        boxes_ = {};
        const QString damaged = dir_.filePath(QStringLiteral("damaged.uop"));
        f.Cesta->setText(damaged + QStringLiteral("/damaged_0_1.dat"));
        f.TlGoClick();
        QVERIFY(boxes_.messages.isEmpty());
        QCOMPARE(boxes_.errors, QStringList{damaged + QStringLiteral(": damaged package: no MYP signature")});
    }

    void browseIntoAPackage()
    {
        TForm1& f = *form_;
        const auto choose = [&](const QString& file) {
            // The user turns to the second filter, goes to the package's folder and picks it.
            QTimer::singleShot(0, f.Open, [&f, file] {
                auto* name = f.Open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) {
                    f.Open->reject();
                    return;
                }
                f.Open->selectNameFilter(QStringLiteral("Packages (UOP) (*.uop)"));
                f.Open->setDirectory(QFileInfo(file).absolutePath());
                name->setText(QFileInfo(file).fileName());
                QTest::keyClick(name, Qt::Key_Return);
            });
        };

        // The member list: name, size, method of each; the chosen one goes into Cesta.
        f.Cesta->setText(QStringLiteral("kept.dat"));
        QStringList shown;
        whenMembersShow([&](app::PackageDialog& d) {
            QTreeWidget* list = d.list();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                shown << list->topLevelItem(i)->text(0) + QLatin1Char(' ') + list->topLevelItem(i)->text(2);
            list->setCurrentItem(list->topLevelItem(1));
            d.accept();
        });
        choose(package_);
        f.Button1Click();
        QCOMPARE(shown, (QStringList{"facet0_0_1.dat zlib", "facet0_0_2.dat stored", "facet0_1_0.dat zlib"}));
        QCOMPARE(f.Cesta->text(), QDir::toNativeSeparators(package_ + QStringLiteral("/facet0_0_2.dat")));

        // Cancel leaves Cesta as it was.
        f.Cesta->setText(QStringLiteral("kept.dat"));
        whenMembersShow([](app::PackageDialog& d) { d.reject(); });
        choose(package_);
        f.Button1Click();
        QCOMPARE(f.Cesta->text(), QStringLiteral("kept.dat"));
        QVERIFY(boxes_.errors.isEmpty());

        // A damaged package: the error dialog, and Cesta as it was.
        const QString damaged = dir_.filePath(QStringLiteral("damaged.uop"));
        choose(damaged);
        f.Button1Click();
        QCOMPARE(boxes_.errors, QStringList{damaged + QStringLiteral(": damaged package: no MYP signature")});
        QCOMPARE(f.Cesta->text(), QStringLiteral("kept.dat"));
    }

private:
    QTemporaryDir dir_;
    QString package_;
};

QTEST_MAIN(PackageTest)
#include "package_test.moc"
