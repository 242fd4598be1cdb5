#include "main_window.h"
#include "save_job.h"

#include "file_dialogs.h"
#include "focus_mark.h"
#include "help_window.h"
#include "key_filters.h"
#include "message_boxes.h"
#include "qt_text.h"
#include "run_view.h"
#include "window_run.h"
#include "save_dialog.h"
#include "settings.h"
#include "stream_copy.h"
#include "fault_points.h"

#include "facet/package.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "fileio/shown_name.h"
#include "fileio/stream_input.h"
#include "idpairs/ids_file.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <optional>

namespace app {

namespace {

// A run that ended before its input did (a pipe's copy at its bound): what it read is
// shown, nothing is exported, and the message says why.
struct RunCutShort {
    QString message;
};

// A run stopped by a close of the window: nothing to show or export.
struct RunStopped {};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), exportFolder_(QCoreApplication::applicationDirPath())
{
    createControls();
    createCommands();
    // Below this size the dump and the list would meet, or the totals the controls below.
    setMinimumSize(designWidth, minimumHeight);
    restorePlace();
}

// The views that borrow the dump model go before it.
MainWindow::~MainWindow()
{
    delete run_;   // stops the job and waits for its thread
    delete save_;  // the same; the earlier file stays as it was
    delete map_;
    delete findBar;
    delete dumpView;
    delete pairList;
    delete pairModel_;
    releaseCopy();
}

void MainWindow::createControls()
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromLatin1(applicationTitle));
    // Where Tahoma is missing, a sans serif of about its width keeps the texts inside
    // their design rectangles.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setAcceptDrops(true);
    resize(designWidth, designHeight);
    anchors_ = new Anchors(this, QSize(designWidth, designHeight));

    const auto place = [this](QWidget* control, const char* name, QRect rect, Qt::Edges edges) {
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(rect);
        anchors_->add(control, edges);
    };
    const auto label = [&](const char* name, const char* text, QRect rect, Qt::Edges edges) {
        auto* l = new AutoSizeLabel(QString::fromLatin1(text), this, anchors_);
        place(l, name, rect, edges);
        l->fitToText();
        return l;
    };

    fileNameLabel = label("fileNameLabel", "File name :", {8, 5, 52, 13}, Qt::LeftEdge | Qt::TopEdge);

    fileNameEdit = new QLineEdit(QStringLiteral("facet0_0_1.dat"), this);
    // Files dropped on the box go to the window, which takes their path.
    fileNameEdit->setAcceptDrops(false);
    place(fileNameEdit, "fileNameEdit", {66, 0, 409, 21}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    // The names last read, offered as the user types any part of one (Down shows them all).
    recentFiles_ = new QStringListModel(settings::recentFiles(), this);
    auto* completer = new QCompleter(recentFiles_, fileNameEdit);
    completer->setObjectName(QStringLiteral("recentFiles"));
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    fileNameEdit->setCompleter(completer);

    browseButton = new QPushButton(QStringLiteral("..."), this);
    browseButton->setAutoDefault(false);
    place(browseButton, "browseButton", {476, 0, 30, 18}, Qt::TopEdge | Qt::RightEdge);

    dumpView = new DumpView(this);
    place(dumpView, "dumpView", {0, 24, 265, 273}, Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge);

    pairModel_ = new PairListModel(this);
    dumpView->setDump(&dump_);
    pairModel_->setLandTiles(&dump_);
    pairModel_->setIdleCheck([this] { return !run_ && !save_ && !findBar->searching(); });
    pairList = new QTreeView(this);
    pairList->setModel(pairModel_);
    pairList->setRootIsDecorated(false);
    pairList->setItemsExpandable(false);
    pairList->setUniformRowHeights(true);
    pairList->setSortingEnabled(false);
    pairList->setAllColumnsShowFocus(true);
    pairList->setSelectionBehavior(QAbstractItemView::SelectRows);
    pairList->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    pairList->header()->setStretchLastSection(false);
    pairList->header()->setSortIndicatorShown(false);
    pairList->header()->resizeSection(0, 100);
    pairList->header()->resizeSection(1, 100);
    place(pairList, "pairList", {264, 24, 250, 273}, Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressBar->setOrientation(Qt::Horizontal);
    progressBar->setFocusPolicy(Qt::NoFocus);
    place(progressBar, "progressBar", {0, 303, 514, 17}, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);

    exportIdsCheck = new QCheckBox(QStringLiteral("Write 2D <-> UOKR IDs to file"), this);
    place(exportIdsCheck, "exportIdsCheck", {345, 326, 169, 17}, Qt::RightEdge | Qt::BottomEdge);
    exportIdsCheck->installEventFilter(new TipRefresh(exportIdsCheck, [this] { showIdsPath(); }));
    connect(exportIdsCheck, &QCheckBox::toggled, this, [this] { showIdsPath(); });
    showIdsPath();

    pairCountLabel = label("pairCountLabel", "2D <-> UOKR IDs :", {8, 328, 93, 13}, Qt::LeftEdge | Qt::BottomEdge);
    delimitersTotal = label("delimitersTotal", "Delimiters :", {8, 344, 53, 13}, Qt::LeftEdge | Qt::BottomEdge);

    startButton = new QPushButton(QStringLiteral("Start"), this);
    startButton->setAutoDefault(false);
    place(startButton, "startButton", {440, 352, 75, 25}, Qt::RightEdge | Qt::BottomEdge);

    landTilesTotal = label("landTilesTotal", "Land Tiles :", {8, 360, 54, 13}, Qt::LeftEdge | Qt::BottomEdge);
    staticTilesTotal = label("staticTilesTotal", "Static Tiles :", {8, 376, 58, 13}, Qt::LeftEdge | Qt::BottomEdge);
    // The name read keeps its right edge and grows to the left, up to the totals.
    runNameLabel = new AutoSizeLabel(QStringLiteral("File:"), this, anchors_, AutoSizeLabel::Grow::Left);
    place(runNameLabel, "runNameLabel", {488, 384, 20, 13}, Qt::RightEdge | Qt::BottomEdge);
    runNameLabel->setLeftLimit([this] {
        int right = 0;
        const QRect name = runNameLabel->geometry();
        for (const QWidget* total : {pairCountLabel, delimitersTotal, landTilesTotal, staticTilesTotal}) {
            const QRect r = total->geometry();
            if (r.top() <= name.bottom() && r.bottom() >= name.top())
                right = std::max(right, r.right() + 1);
        }
        return right + labelGap;
    });
    runNameLabel->fitToText();

    // Qt's browse dialog, made only where browse does not show the system's directly.
    openDialog = systemFileDialogs() ? nullptr : new QFileDialog(this, browseTitle());
    if (openDialog) {
        openDialog->setObjectName(QStringLiteral("openDialog"));
        openDialog->setOption(QFileDialog::DontUseNativeDialog, !nativeFileDialogs());
        openDialog->setAcceptMode(QFileDialog::AcceptOpen);
        openDialog->setFileMode(QFileDialog::AnyFile);  // the chosen file need not exist
        openDialog->setNameFilters(browseFilters());
        openDialog->setSizeGripEnabled(true);
    }

    // Tab order: dumpView, startButton, (progressBar takes no focus), fileNameEdit, pairList, browseButton, exportIdsCheck.
    setTabOrder(dumpView, startButton);
    setTabOrder(startButton, fileNameEdit);
    setTabOrder(fileNameEdit, pairList);
    setTabOrder(pairList, browseButton);
    setTabOrder(browseButton, exportIdsCheck);
    dumpView->setFocus();
    // The dump and the list show when they hold the focus.
    FocusMark::attach(dumpView);
    FocusMark::attach(pairList);

    findBar = new FindBar(dumpView);
}

void MainWindow::createCommands()
{
    auto* enter = new EnterPressesButton(this);
    startButton->installEventFilter(enter);
    browseButton->installEventFilter(enter);
    pairList->installEventFilter(new PairListKeys(
        pairList, [this] { copySelectedPairs(); }, [this](int row) { findPairInDump(row); }));

    pairListMenu = new QMenu(pairList);
    pairListMenu->setObjectName(QStringLiteral("pairListMenu"));
    // Their keys work where the list has the focus; the menu shows them.
    QAction* copy = pairListMenu->addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    QAction* copyAll = pairListMenu->addAction(QStringLiteral("Copy all pairs"));
    pairListMenu->addSeparator();
    QAction* findInDump = pairListMenu->addAction(QStringLiteral("Find in dump"));
    findInDump->setShortcut(QKeySequence(Qt::Key_Return));
    findInDump->setShortcutContext(Qt::WidgetShortcut);
    pairList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pairList, &QWidget::customContextMenuRequested, this, [this, copy, copyAll, findInDump](const QPoint& at) {
        copy->setEnabled(pairList->selectionModel()->hasSelection());
        copyAll->setEnabled(pairModel_->rowCount() > 0);
        const QModelIndex under = pairList->indexAt(at);
        const int row = under.isValid() ? under.row() : pairList->currentIndex().row();
        findInDump->setEnabled(row >= 0 && !run_);
        findInDump->setData(row);
        pairListMenu->popup(pairList->viewport()->mapToGlobal(at));
    });
    connect(findInDump, &QAction::triggered, this, [this, findInDump] { findPairInDump(findInDump->data().toInt()); });
    connect(copy, &QAction::triggered, this, [this] { copySelectedPairs(); });
    connect(copyAll, &QAction::triggered, this, [this] { copyAllPairs(); });

    // A double-click finds the row's land tiles; editing the caption stays on F2 and on a
    // slow second click of the selected row.
    connect(pairList, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            findPairInDump(index.row());
    });

    // The window's commands, each with its key: the dump's context menu lists them.
    const auto command = [this](const char* text, const QKeySequence& key, auto act) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [act] { guarded(act); });
        addAction(action);
        return action;
    };
    QAction* find = command("Find\u2026", QKeySequence::Find, [this] { findBar->open(); });
    QAction* findNext = command("Find next", QKeySequence(Qt::Key_F3), [this] { findBar->findNext(); });
    QAction* findPrevious =
        command("Find previous", QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findBar->findPrevious(); });
    QAction* goTo = command("Go to block\u2026", QKeySequence(Qt::CTRL | Qt::Key_G), [this] { askGoToBlock(); });
    // Saving the dump and its map.
    saveAction_ = command("Save dump as\u2026", QKeySequence::Save, [this] { saveDumpAs(); });
    saveAction_->setEnabled(false);
    mapAction_ = command("Show map", QKeySequence(Qt::CTRL | Qt::Key_M), [this] { showMap(); });
    command("Open\u2026", QKeySequence::Open, [this] { browse(); });
    command("Help", QKeySequence::HelpContents, [this] { showHelp(); });
    dumpView->setWindowActions({find, findNext, findPrevious, goTo, saveAction_, mapAction_});
    pairListMenu->addAction(mapAction_);

    // Enter in the file-name box starts the run, as Start does.
    connect(fileNameEdit, &QLineEdit::returnPressed, this, [this] { guarded([this] { start(); }); });

    connect(startButton, &QPushButton::clicked, this, [this] { guarded([this] { start(); }); });
    connect(browseButton, &QPushButton::clicked, this, [this] { guarded([this] { browse(); }); });
}

RunTargets MainWindow::runTargets()
{
    return {dump_,          *dumpView,       *pairModel_,      *progressBar,     *runNameLabel,
            *pairCountLabel, *delimitersTotal, *landTilesTotal, *staticTilesTotal};
}

void MainWindow::copySelectedPairs()
{
    QModelIndexList rows = pairList->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::string text;
    for (const QModelIndex& index : rows) {
        const idpairs::IdPair& row = pairModel_->list().row(static_cast<std::size_t>(index.row()));
        text += row.twoDId + " / " + row.uokrId + "\r\n";
    }
    QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void MainWindow::copyAllPairs()
{
    const std::string text = idpairs::formatIds(pairModel_->list());
    QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void MainWindow::setExportFolder(const QString& folder)
{
    exportFolder_.setFolder(folder);
    showIdsPath();
}

void MainWindow::showIdsPath() { exportIdsCheck->setToolTip(QStringLiteral("Writes ") + idsPath()); }

void MainWindow::start()
{
    // A Start pressed during a run or a save, or while a modal dialog is open (a drop on the
    // window while the member chooser is), does nothing.
    if (run_ || save_ || QApplication::activeModalWidget())
        return;
    QString name = fileNameEdit->text();
    const std::string file = toUtf8(name);
    // The package's tables are read here once, for the chooser and the run.
    const facet::Input input = facet::resolveInput(file);
    const facet::PackageMember* chosen = input.memberEntry();  // a member to read from the table
    bool allMembers = input.kind == facet::InputKind::AllMembers;
    switch (input.kind) {
    case facet::InputKind::Missing:
    case facet::InputKind::Folder:
    case facet::InputKind::StandardInput:
        messageBoxes().showMessage(fromUtf8(facet::missingFileMessage(fileio::shownName(file))));
        return;
    case facet::InputKind::Package: {
        // A package named alone: its only member, or the one the user chooses, whose full
        // name goes into the box before the run.
        name = chooseMember(name, input);
        if (name.isEmpty())
            return;
        fileNameEdit->setText(name);
        const std::optional<facet::MemberPath> member = facet::splitMemberPath(toUtf8(name));
        allMembers = member && member->member == facet::allMembersName;
        if (member && !allMembers)
            chosen = input.package->find(member->member);
        break;
    }
    case facet::InputKind::AllMembers:
        // A package with no members has nothing to read; a damaged one fails as the run would.
        try {
            if (input.packageOrThrow().members().empty()) {
                messageBoxes().showMessage(QStringLiteral("%1 holds no members").arg(shownName(input.path)));
                return;
            }
        } catch (const std::exception& e) {
            messageBoxes().showError(errorText(e));
            return;
        }
        break;
    case facet::InputKind::File:
    case facet::InputKind::Member: break;
    }
    // A pipe or a device is copied into a file as it is read.
    const bool stream = input.kind == facet::InputKind::File && fileio::isStream(file);
    findBar->setRunning(true);
    releaseCopy();
    // Held whole: a later save must not take a relative name against another folder.
    runFile_ = QFileInfo(name).absoluteFilePath();
    settings::addRecentFile(QDir::toNativeSeparators(runFile_));
    recentFiles_->setStringList(settings::recentFiles());
    runBegins();
    run_ = new WindowRun(this, runTargets(), allMembers);
    // The job reads through handles of its own; the window's dump is opened here, on its
    // thread, and takes the job's index as its batches come.
    dump::RunInput job;
    job.name = allMembers ? toUtf8(name) : input.name;
    try {
        if (allMembers || chosen) {
            job.package = std::make_shared<const facet::Package>(*input.package);
            job.path = input.path;
            dump_.openPackage(*job.package);
            // The access points of large zlib members, made for the window's dump and
            // filled by the job's inflate.
            auto points = std::make_shared<std::map<std::size_t, std::shared_ptr<facet::AccessPoints>>>();
            const std::size_t count = job.package->members().size();
            for (std::size_t i = 0; i < count; ++i)
                if (std::shared_ptr<facet::AccessPoints> p = dump_.accessPoints(i))
                    (*points)[i] = std::move(p);
            job.pointsOf = [points](std::size_t i) -> std::shared_ptr<facet::AccessPoints> {
                const auto found = points->find(i);
                return found == points->end() ? nullptr : found->second;
            };
            if (allMembers) {
                job.kind = dump::RunInput::Kind::AllMembers;
                std::vector<QString> names;
                for (const facet::PackageMember& m : job.package->members())
                    names.push_back(fromUtf8(m.name));
                run_->setSources(std::move(names));
            } else {
                job.kind = dump::RunInput::Kind::Member;
                job.member = static_cast<std::size_t>(chosen - input.package->members().data());
                job.name = toUtf8(name);
            }
        } else {
            // A member of a package that could not be read fails as the package did.
            if (input.kind == facet::InputKind::Member)
                std::rethrow_exception(input.packageError);
            job.kind = dump::RunInput::Kind::File;
            job.path = input.name;
            if (stream) {
                // The bar shows work going on while the bytes come; the run then sets its range.
                runNameLabel->setCaption(shownName(file));
                progressBar->setRange(0, 0);
                dumpView->clear();
                job.name = file;
                run_->beginCopy(
                    file, streamCopyLimit, std::move(job), [this](const StreamCopy& copy) { copied(copy); },
                    [this, name, file](const dump::RunResult& result) {
                        runFinished(name, file, RunEnd{result.error, &result});
                    });
                return;
            }
            // The dump's own handle on the file, kept while its lines are shown.
            dump_.openFile(job.path);
        }
    } catch (...) {
        runFinished(name, file, RunEnd{std::current_exception(), nullptr});
        return;
    }
    // The dump was emptied: the view shows none of its former lines while the job starts.
    dumpView->clear();
    run_->begin(std::move(job), [this, name, file](const dump::RunResult& result) {
        runFinished(name, file, RunEnd{result.error, &result});
    });
}

void MainWindow::runFinished(const QString& name, const std::string& file, const RunEnd& end)
{
    WindowRun& run = *run_;
    const std::exception_ptr error = run.windowError() ? run.windowError() : end.error;
    const dump::RunResult* result = run.windowError() ? nullptr : end.result;
    const bool stopped = result && result->stopped;
    MemberErrors memberErrors;  // the members that failed, shown after the export
    if (result) {
        memberErrors = RunView::memberErrors(*result);
        dump_.runEnded();
        run.view().ended(result->totals, !stopped && !error);
    } else {
        run.view().abandon();
    }
    QString message;
    try {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const fileio::IoError&) {
                // The bound of a pipe's copy may cut the last record short: the bound is
                // what ended the run.
                if (!copyBounded_)
                    throw;
            }
        }
        if (stopped)
            throw RunStopped{};
        // What was copied is shown; the run is not complete, so nothing is exported.
        if (copyBounded_)
            throw RunCutShort{QStringLiteral("%1: the copy of its bytes stopped at %2 bytes: %3. The dump shows what was copied.")
                                  .arg(shownName(file))
                                  .arg(copy_.size)
                                  .arg(copy_.bound)};
        runCompleted_ = true;
        if (exportIdsCheck->isChecked()) {
            QString written;
            try {
                written = exportFolder_.write(pairModel_->list(), runInputs());
            } catch (const std::bad_alloc&) {
                // The run is complete and stays; only the export failed.
                throw ExportError{outOfMemory(QStringLiteral("writing %1").arg(idsPath()))};
            }
            showIdsPath();
            showExported(exportIdsCheck, written);
        }
    } catch (const RunStopped&) {
    } catch (const ExportError& e) {
        message = e.message;
    } catch (const RunCutShort& e) {
        message = e.message;
    } catch (const std::bad_alloc&) {
        // What the run had indexed may not be whole: the dump goes, the list read so far stays.
        dump_.clear();
        dumpView->clear();
        if (dumpView->updating())
            dumpView->endUpdate();
        pairModel_->endUpdate();
        releaseCopy();
        message = outOfMemory(QStringLiteral("reading %1").arg(shownName(name)));
    } catch (const std::exception& e) {
        message = errorText(e);
    }
    copyBounded_ = false;
    const bool closeAfter = run.closeAfter;
    run_->deleteLater();
    run_ = nullptr;
    findBar->setRunning(false);
    runEnds(runCompleted_);
    if (memberErrors.count > 0)
        showMemberErrors(memberErrors, message);
    else if (!message.isEmpty())
        messageBoxes().showError(message);
    // A close asked for during the run takes effect now that the run is over.
    if (closeAfter)
        close();
}

void MainWindow::showMemberErrors(const MemberErrors& errors, const QString& more)
{
    // A few errors are the box's text; more are counted, the first few shown and the rest
    // (as many as were kept) in the details.
    constexpr qsizetype shown = 5;
    QString text;
    QString details;
    if (errors.count <= static_cast<std::uint64_t>(shown)) {
        text = errors.first.join(QLatin1Char('\n'));
    } else {
        text = QStringLiteral("%1 members could not be read. The first %2:\n").arg(errors.count).arg(shown) +
               errors.first.mid(0, shown).join(QLatin1Char('\n'));
        details = errors.first.join(QLatin1Char('\n'));
        if (const std::uint64_t left = errors.count - static_cast<std::uint64_t>(errors.first.size()); left > 0)
            details += QStringLiteral("\n\u2026 and %1 more").arg(left);
    }
    if (!more.isEmpty())
        text += QLatin1Char('\n') + more;
    if (details.isEmpty())
        messageBoxes().showError(text);
    else
        messageBoxes().showDetailedError(text, details);
}

void MainWindow::restorePlace()
{
    if (!restoreGeometry(settings::windowGeometry()))
        return;
    // A place remembered on a screen that is gone comes back onto the nearest one.
    const QRect frame = frameGeometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool seen = std::any_of(screens.begin(), screens.end(), [&](const QScreen* s) {
        return s->availableGeometry().intersected(frame).width() >= 64 &&
               s->availableGeometry().contains(QPoint(frame.center().x(), frame.top() + 8));
    });
    if (!seen) {
        const QScreen* s = QGuiApplication::screenAt(frame.center());
        if (!s)
            s = QGuiApplication::primaryScreen();
        if (s) {
            const QRect area = s->availableGeometry();
            resize(size().boundedTo(area.size() - (frame.size() - size())).expandedTo(minimumSize()));
            move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        }
    }
    centred_ = true;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!centred_ && isWindow()) {
        centred_ = true;
        if (const QScreen* s = screen()) {
            const QRect frame = frameGeometry();
            move(s->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The anchors have placed the controls: the name takes the room it now has.
    runNameLabel->fitToText();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close during a run stops it, without export; the window closes when it has ended.
    if (run_) {
        run_->closeAfter = true;
        run_->stop();
        event->ignore();
        return;
    }
    // A close during a save stops it: the earlier file stays as it was.
    delete save_;
    save_ = nullptr;
    settings::setWindowGeometry(saveGeometry());
    event->accept();
}

void MainWindow::clearDump()
{
    dump_.clear();
    dumpView->clear();
    releaseCopy();
}

void MainWindow::releaseCopy()
{
    if (streamCopy_.isEmpty())
        return;
    dump_.clear();  // closes the copy, which Windows removes only when closed
    QFile::remove(streamCopy_);
    streamCopy_.clear();
}

void MainWindow::copied(const StreamCopy& copy)
{
    copy_ = copy;
    if (copy.end == CopyEnd::Stopped)
        return;
    streamCopy_ = copy.path;
    copyBounded_ = copy.end == CopyEnd::Bounded;
    // The dump's own handle on the copy, kept while its lines are shown.
    dump_.openFile(toUtf8(copy.path));
    dumpView->clear();
}

void MainWindow::showHelp()
{
    if (!help_)
        help_ = new HelpWindow(this);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

}  // namespace app
