// What a new user meets first: Enter in the box, the browse dialog's folder, what the window
// remembers between starts, the save dialogs' suffixes, the name label, the smallest window,
// the commands the menus and F1 show.
#include "form_fixture.h"

#include "app/help_window.h"
#include "app/save_dialog.h"
#include "app/settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Answers the next modal dialog once it shows: answer gets it and says whether it was handled.
void answerNextDialog(std::function<void(QFileDialog&)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerNextDialog(answer);
            return;
        }
        answer(*dialog);
    });
}

}  // namespace

class FirstHourTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sample_ = oneBlockSample();
        QVERIFY(!sample_.isEmpty());
        package_ = dir_.filePath(QStringLiteral("facet0.uop"));
        QVERIFY(facetgen(QStringLiteral("--blocks 1 --package --members 2"), package_));
    }

    void enterInTheBoxStartsTheRun()
    {
        form_->fileNameEdit->setText(sample_);
        form_->fileNameEdit->setFocus();
        QTest::keyClick(form_->fileNameEdit, Qt::Key_Return);
        QVERIFY(waitForRun(*form_));
        QCOMPARE(dumpLines(*form_), run(QStringLiteral(FACETDUMP_PATH), {sample_}));
        QCOMPARE(form_->runNameLabel->text(), sample_);
    }

    // A fresh start restores the names read and the size; the tick box starts unticked, so
    // a start (a file opened from Explorer) replaces no IDs.txt it was not asked to.
    void settingsRoundTrip()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        f.exportIdsCheck->setChecked(true);
        f.setExportFolder(dir_.path());
        const QSize size = f.minimumSize() + QSize(40, 40);
        f.resize(size);
        f.close();

        app::MainWindow again;
        QVERIFY(!again.exportIdsCheck->isChecked());
        QCOMPARE(again.size(), size);
        const auto* recent = qobject_cast<QStringListModel*>(again.fileNameEdit->completer()->model());
        QVERIFY(recent);
        QCOMPARE(recent->stringList(), QStringList{QDir::toNativeSeparators(QFileInfo(sample_).absoluteFilePath())});
    }

    // A place remembered off every screen comes back onto one.
    void placeOffScreenComesBack()
    {
        form_->move(40000, 30000);
        form_->close();
        app::MainWindow again;
        QVERIFY2(QGuiApplication::screenAt(again.frameGeometry().center()) != nullptr, "back on a screen");
    }

    void recentFilesKeepTheTenLast()
    {
        for (int i = 0; i < 12; ++i)
            app::settings::addRecentFile(QStringLiteral("file%1.dat").arg(i));
        app::settings::addRecentFile(QStringLiteral("file5.dat"));
        const QStringList recent = app::settings::recentFiles();
        QCOMPARE(recent.size(), app::settings::recentLimit);
        QCOMPARE(recent.first(), QStringLiteral("file5.dat"));
        QCOMPARE(recent.count(QStringLiteral("file5.dat")), 1);
        QCOMPARE(recent.last(), QStringLiteral("file2.dat"));
    }

    // The browse dialog opens in the folder last browsed, else in the folder of the name in
    // the box, else in the documents folder.
    void browseStartFolder_data()
    {
        QTest::addColumn<QString>("lastFolder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString other = QFileInfo(QDir::tempPath()).absoluteFilePath();
        QTest::newRow("last used") << other << sample_ << other;
        QTest::newRow("last used is gone") << dir_.filePath(QStringLiteral("gone")) << sample_ << dir_.path();
        QTest::newRow("the name's folder") << QString() << sample_ << dir_.path();
        QTest::newRow("a member's package") << QString() << package_ + QStringLiteral("/facet0_0_1.dat") << dir_.path();
        QTest::newRow("documents") << QString() << dir_.filePath(QStringLiteral("none.dat"))
                                   << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    void browseStartFolder()
    {
        QFETCH(QString, lastFolder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        if (expected.isEmpty() || !QFileInfo(expected).isDir())
            expected = QDir::homePath();
        app::settings::setBrowseFolder(lastFolder);
        form_->fileNameEdit->setText(name);
        QString opened;
        answerNextDialog([&](QFileDialog& dialog) {
            opened = dialog.directory().absolutePath();
            dialog.reject();
        });
        form_->browse();
        QCOMPARE(QDir(opened), QDir(expected));
        QCOMPARE(form_->fileNameEdit->text(), name);
    }

    void browseShowsFilesAndPackagesTogether()
    {
        QCOMPARE(form_->openDialog->nameFilters().first(), QStringLiteral("Facet files and packages (*.dat *.uop)"));
        QCOMPARE(form_->openDialog->nameFilters().last(), app::allFilesFilter());
    }

    // A name typed without a suffix gets the dialog's; one with a suffix keeps it.
    void saveDialogsAddTheirSuffix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dump") << "the dump" << "txt" << "the dump.txt";
        QTest::newRow("map") << "the map" << "png" << "the map.png";
        QTest::newRow("own suffix") << "the dump.log" << "txt" << "the dump.log";
    }
    void saveDialogsAddTheirSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        answerNextDialog([&](QFileDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog.reject();
                return;
            }
            name->setText(typed);
            QTest::keyClick(name, Qt::Key_Return);
        });
        const QString path = app::askSavePath(
            form_.get(), {QStringLiteral("Save"), QStringLiteral("x.") + suffix, QString(), suffix, dir_.path()});
        QCOMPARE(path, dir_.filePath(expected));
        // The next save dialog opens where this one saved.
        QCOMPARE(QDir(app::lastSaveFolder()), QDir(dir_.path()));
    }

    // The name reads left to right, keeps its right edge, and stops short of the totals,
    // elided in the middle, with the whole name in its tooltip.
    void nameLabel()
    {
        app::MainWindow& f = *form_;
        const int right = f.runNameLabel->geometry().right();
        const QString name = dir_.filePath(QStringLiteral("a folder with a long name/") + QString(60, QLatin1Char('x')) +
                                           QStringLiteral("/facet0_0_1.dat"));
        f.fileNameEdit->setText(name);
        startRun(f);  // no such file: the label keeps "File:"
        f.runNameLabel->setCaption(name);
        QCOMPARE(f.runNameLabel->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(f.runNameLabel->geometry().right(), right);
        QVERIFY(f.runNameLabel->geometry().left() > f.staticTilesTotal->geometry().right());
        QVERIFY(f.runNameLabel->width() < f.runNameLabel->sizeHint().width());
        QCOMPARE(f.runNameLabel->toolTip(), name);
        // A wider window gives the name more room.
        const int width = f.runNameLabel->width();
        f.resize(f.width() + 200, f.height());
        QVERIFY(f.runNameLabel->width() > width);
        QCOMPARE(f.runNameLabel->geometry().right(), right + 200);
    }

    // Shrunk to its smallest size, no control covers another that it did not cover at the
    // design size (where the fonts may already make a label touch its box).
    void minimumSize()
    {
        app::MainWindow& f = *form_;
        const std::vector<QWidget*> controls{f.fileNameLabel,   f.fileNameEdit, f.browseButton,   f.dumpView,
                                             f.pairList,        f.progressBar,  f.exportIdsCheck, f.pairCountLabel,
                                             f.delimitersTotal, f.startButton,  f.landTilesTotal, f.staticTilesTotal,
                                             f.runNameLabel};
        const auto overlaps = [&] {
            std::vector<std::pair<QString, QString>> found;
            for (QWidget* a : controls)
                for (QWidget* b : controls)
                    if (a != b && a->geometry().intersects(b->geometry()))
                        found.emplace_back(a->objectName(), b->objectName());
            return found;
        };
        const auto atDesignSize = overlaps();
        f.resize(50, 50);
        QCOMPARE(f.size(), f.minimumSize());
        for (QWidget* a : controls)  // the design lets Start reach one pixel past the right edge
            QVERIFY2(f.rect().adjusted(0, 0, 1, 0).contains(a->geometry()), qPrintable(a->objectName()));
        for (const auto& [a, b] : overlaps())
            QVERIFY2(std::find(atDesignSize.begin(), atDesignSize.end(), std::pair(a, b)) != atDesignSize.end(),
                     qPrintable(a + QStringLiteral(" covers ") + b));
    }

    // The dump's context menu lists the window's commands with their keys; F1 shows help.
    void commandsShowTheirKeys()
    {
        const std::unique_ptr<QMenu> menu(form_->dumpView->createContextMenu());
        QStringList keys;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator())
                keys << a->shortcut().toString();
        QCOMPARE(keys, (QStringList{"Ctrl+C", "Ctrl+A", "Ctrl+F", "F3", "Shift+F3", "Ctrl+G", "Ctrl+S", "Ctrl+M"}));
        for (const QAction* a : form_->pairListMenu->actions())
            if (a->text() == QStringLiteral("Copy"))
                QCOMPARE(a->shortcut(), QKeySequence(QKeySequence::Copy));

        QTest::keyClick(form_.get(), Qt::Key_F1);
        auto* help = form_->findChild<app::HelpWindow*>();
        QVERIFY(help && help->isVisible());
        QVERIFY(help->findChild<QTextBrowser*>(QStringLiteral("helpText"))->toPlainText().contains(
            QStringLiteral("IDs.txt")));
        const QString about = help->findChild<QTextBrowser*>(QStringLiteral("aboutText"))->toPlainText();
        QVERIFY(about.contains(QStringLiteral("Velmirak 1.4")) && about.contains(QStringLiteral("MIT License")));
        QVERIFY(help->findChild<QTextBrowser*>(QStringLiteral("noticesText"))->toPlainText().contains(
            QStringLiteral("Qt 6")));
    }

private:
    QString sample_;
    QString package_;
};

QTEST_MAIN(FirstHourTest)
#include "first_hour_test.moc"
