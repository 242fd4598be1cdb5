// The main window's commands over the whole dump: finding a pair's or a block's line, saving
// the text, showing the map.
#include "main_window.h"

#include "fault_points.h"
#include "message_boxes.h"
#include "qt_text.h"
#include "save_dialog.h"
#include "save_job.h"

#include "dump/find.h"
#include "dump/text.h"
#include "facet/dump_line.h"
#include "facet/package.h"
#include "facet/resolve.h"
#include "fileio/output_checks.h"
#include "fileio/safe_writer.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QProgressDialog>
#include <QVBoxLayout>

#include <memory>
#include <new>

namespace app {

// Gives the file on disk behind the present run, empty when nothing was run. A member path is cut
// down to its package, because the package is what the run read and what a save must not be aimed
// at. saveDumpTo and the map both take their inputs from here.
std::vector<std::string> MainWindow::runInputs() const
{
    if (runFile_.isEmpty())
        return {};
    std::string input = toUtf8(runFile_);
    if (const std::optional<facet::MemberPath> member = facet::splitMemberPath(input))
        input = member->package;
    return {input};
}

// Short name for the map's display. The all-members form is tested first, so that the package's
// own file name is kept in front of the star; other paths give just their last part.
QString MainWindow::runName() const
{
    if (runFile_.isEmpty())
        return QStringLiteral("no file");
    // All members of a package by the package's name: facet0.uop/*.
    if (const std::optional<std::string> package = facet::allMembersPackage(toUtf8(runFile_)))
        return QFileInfo(fromUtf8(*package)).fileName() + QStringLiteral("/*");
    return QFileInfo(runFile_).fileName();
}

// Counterpart of runEnds. The completed mark is dropped first, so a map opened later cannot take
// it over from the previous run, and saving stays disabled until the run is over.
void MainWindow::runBegins()
{
    runCompleted_ = false;
    saveAction_->setEnabled(false);
    if (map_)
        map_->waitForRun(runName());
}

void MainWindow::runEnds(bool completed)
{
    saveAction_->setEnabled(true);
    pairModel_->countWhenIdle();
    // A map that is not shown is drawn anew when it is opened.
    if (map_ && map_->isVisible())
        map_->showDump(dump_, runName(), runInputs(), completed);
}

void MainWindow::showMap()
{
    // The map window is made at the first request and then kept, so the connection below is made
    // once. A line chosen in it is ignored while a run or a save is going on, as the other
    // commands here are.
    if (!map_) {
        map_ = new MapWindow(this);
        connect(map_, &MapWindow::lineChosen, this, [this](std::uint64_t line) {
            if (run_ || save_)
                return;
            dumpView->showFound(line);
            dumpView->setFocus(Qt::OtherFocusReason);
        });
    }
    // Three cases: during a run the map only waits; a hidden or still waiting map is drawn from
    // the present dump; a map already showing the dump is just brought to the front without
    // drawing it again. With no file at all the empty dump counts as complete.
    const QString name = runName();
    if (run_)
        map_->waitForRun(name);
    else if (!map_->isVisible() || map_->waiting())
        map_->showDump(dump_, name, runInputs(), runFile_.isEmpty() || runCompleted_);
    map_->show();
    map_->raise();
    map_->activateWindow();
}

void MainWindow::saveDumpAs()
{
    if (run_ || save_ || runFile_.isEmpty())
        return;
    // A member's dump starts in its package's folder; the dump of all members is named
    // after the package.
    QFileInfo read(runFile_);
    // Only the last suffix is dropped: a run of a.b.mul proposes a.b.txt. For a single member the
    // name comes from the member, while the folder still comes from the package, since the member
    // has no folder on disk.
    QString base = read.completeBaseName();
    if (const std::optional<facet::MemberPath> member = facet::splitMemberPath(toUtf8(runFile_))) {
        read = QFileInfo(fromUtf8(member->package));
        base = member->member == facet::allMembersName ? read.completeBaseName()
                                                       : QFileInfo(fromUtf8(member->member)).completeBaseName();
    }
    const QString path = askSavePath(this, {QStringLiteral("Save dump as"), base + QStringLiteral(".txt"),
                                            QStringLiteral("Text files (*.txt);;All files (*)"), QStringLiteral("txt"),
                                            read.absolutePath()});
    if (path.isEmpty())
        return;
    saveDumpTo(path);
}

// Returns true once the save has started, not when it has finished. The ended callback runs only
// for a started save and gets true only for a complete one; after a false return it is not called.
bool MainWindow::saveDumpTo(const QString& path, std::function<void(bool)> ended)
{
    if (run_ || save_ || runFile_.isEmpty())
        return false;
    const std::string file = toUtf8(path);
    if (const std::optional<std::string> problem = fileio::outputProblem({{"", file}}, runInputs())) {
        messageBoxes().showError(fromUtf8(*problem));
        return false;
    }
    // The job gets a reader of its own and takes ownership of it. Making the copy may throw, and
    // this happens before the dialog and the job exist, so the early returns leave nothing to
    // undo. The bad_alloc handler has to stand before the one for std::exception, its base class.
    std::unique_ptr<dump::FileDump> reader;
    try {
        reader = dump_.readerCopy();
    } catch (const std::bad_alloc&) {
        messageBoxes().showError(outOfMemory(QStringLiteral("saving the dump to %1").arg(QDir::toNativeSeparators(path))));
        return false;
    } catch (const std::exception& e) {
        messageBoxes().showError(errorText(e));
        return false;
    }

    // The dialog shows itself once the save has taken saveProgressDelay ms; it is modal.
    constexpr int steps = 1000;
    auto* progress = new QProgressDialog(QStringLiteral("Saving the dump\u2026"), QStringLiteral("Cancel"), 0, steps, this);
    progress->setWindowTitle(QString::fromLatin1(applicationTitle));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setMinimumDuration(saveProgressDelay);
    // Qt would otherwise reset the dialog by itself as soon as the value reaches its maximum. Here
    // the outcome handler decides when the save is over, which can be later than the last progress
    // report.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    save_ = new SaveJob(this, std::move(reader), file);
    // Cancel only asks the job to stop; save_ stays set until the outcome handler has run. In the
    // connection below the dialog is also the context object, so if it is destroyed first the
    // connection goes with it and it is not deleted twice.
    connect(progress, &QProgressDialog::canceled, save_, &SaveJob::stop);
    // The dialog goes with the save, at its end or when the window closes during it.
    connect(save_, &QObject::destroyed, progress, [progress] { delete progress; });
    saveAction_->setEnabled(false);
    const std::uint64_t lines = save_->lines();
    save_->begin(
        [progress, lines](std::uint64_t linesDone) {
            // Scales lines to the dialog's 1000 steps: 50,000 of 200,000 lines give 250. The lower
            // bound of 1 keeps an empty dump from dividing by zero.
            progress->setValue(static_cast<int>(linesDone * steps / std::max<std::uint64_t>(1, lines)));
        },
        [this, progress, path, ended = std::move(ended)](const SaveOutcome& outcome) {
            // Deletion waits for the event loop, because deleting the job here could destroy it
            // while its own callback is still running. save_ is cleared at once, so the other
            // commands are open again before a message appears.
            save_->deleteLater();
            save_ = nullptr;
            // This also stops the timer that would still bring up the dialog for a save shorter
            // than the delay.
            progress->reset();
            saveAction_->setEnabled(run_ == nullptr);
            QString error;
            // A finished or cancelled save leaves the error empty, so no message is shown for it.
            switch (outcome.kind) {
            case SaveOutcome::Kind::Done:
            case SaveOutcome::Kind::Cancelled: break;
            case SaveOutcome::Kind::OutOfMemory:
                // The writer kept the earlier file; the dump is as it was.
                error = outOfMemory(QStringLiteral("saving the dump to %1").arg(QDir::toNativeSeparators(path)));
                break;
            case SaveOutcome::Kind::SourceChanged:
                // The window's dump shows the notice as well.
                dump_.checkSource();
                dumpView->viewport()->update();
                [[fallthrough]];
            case SaveOutcome::Kind::ReadFailed:
            case SaveOutcome::Kind::WriteFailed:
                // The job hands its failure over as an exception pointer; throwing it again is the
                // way to get at its type and text. The catch-all covers exceptions not derived
                // from std::exception.
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const std::exception& e) {
                    error = errorText(e);
                } catch (...) {
                    error = QStringLiteral("The dump could not be saved.");
                }
                break;
            }
            if (!error.isEmpty())
                messageBoxes().showError(error);
            // Comes last, with save_ already null, so the callback may itself start another save.
            if (ended)
                ended(outcome.kind == SaveOutcome::Kind::Done);
        });
    return true;
}

// Turns a row of the pair list into a search: the label that graphic lines begin with, followed by
// the row's caption. Rows outside the model are ignored, which covers -1 for no row.
void MainWindow::findPairInDump(int row)
{
    if (run_ || save_ || row < 0 || row >= pairModel_->rowCount())
        return;
    const QString caption = pairModel_->data(pairModel_->index(row, 0), Qt::DisplayRole).toString();
    findBar->findFirst(QString::fromLatin1(facet::lineLabel(facet::LineForm::UOGraphic)) + caption);
}

// Returns an empty text on success and otherwise the message for the user. It is also empty when a
// run or save blocks the command, so callers cannot tell that case from a jump.
QString MainWindow::goToBlock(const QString& where)
{
    if (run_ || save_)
        return {};
    const QString text = where.trimmed();
    // The digit counts keep the conversions in range: 19 digits fit an unsigned and 18 digits a
    // signed 64-bit number.
    static const QRegularExpression lineNumber(QStringLiteral("^#\\s*(\\d{1,19})$"));
    static const QRegularExpression position(QStringLiteral("^(-?\\d{1,18})\\s*,\\s*(-?\\d{1,18})$"));
    if (const QRegularExpressionMatch m = lineNumber.match(text); m.hasMatch()) {
        bool ok = false;
        const qulonglong n = m.captured(1).toULongLong(&ok);
        if (!ok || n == 0 || n > dumpView->lineCount()) {
            return QStringLiteral("There is no line %1: the dump has %2 lines.")
                .arg(m.captured(1))
                .arg(dumpView->lineCount());
        }
        dumpView->showFound(n - 1);
        dumpView->setFocus(Qt::OtherFocusReason);
        return {};
    }
    const QRegularExpressionMatch m = position.match(text);
    if (!m.hasMatch())
        return QStringLiteral("Type a block position as X, Y (for example 29, 7) or a line number as #N.");
    // Converting to a number and back tidies the text for the message: 007 is reported as 7.
    const QString x = QString::number(m.captured(1).toLongLong());
    const QString y = QString::number(m.captured(2).toLongLong());
    const facet::DumpLine place{facet::LineForm::BlockPosition, m.captured(1).toLongLong(), m.captured(2).toLongLong()};
    dump::LineMatcher matcher(dump::FindQuery{facet::formatLine(place), true, true});
    // The first land tile there, looked for only where the dump's index says it can be.
    std::optional<std::uint64_t> line;
    // Ranges are searched in the order the index gives them and the first hit ends the loop. If
    // none has a hit, line is still empty afterwards.
    for (const dump::FileDump::LineRange& range : dump_.blockLines({place.a, place.b})) {
        if ((line = dump::findInRange(dump_, matcher, range.first, range.end, false)))
            break;
    }
    if (!line)
        return QStringLiteral("There is no land tile at block %1, %2.").arg(x, y);
    dumpView->showFound(*line);
    dumpView->setFocus(Qt::OtherFocusReason);
    return {};
}

void MainWindow::askGoToBlock()
{
    if (run_ || save_)
        return;
    // A bad entry keeps the dialog open, with what was typed selected and what was wrong
    // under it, so it can be put right.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("goToDialog"));
    dialog.setWindowTitle(QString::fromLatin1(applicationTitle));
    auto* prompt = new QLabel(QStringLiteral("Go to block X, Y (or #line):"), &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("goToEdit"));
    prompt->setBuddy(edit);
    auto* note = new QLabel(&dialog);
    note->setObjectName(QStringLiteral("goToNote"));
    note->setWordWrap(true);
    note->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // The dialog follows its layout's size hint, so it grows by itself when the note appears under
    // the edit field.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK is not connected to accept directly: goToBlock first tries the entry and has already
    // moved the view when the dialog closes. Capturing the locals by reference works because exec
    // returns only after the dialog is done.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const QString problem = goToBlock(edit->text());
        if (problem.isEmpty()) {
            dialog.accept();
            return;
        }
        note->setText(problem);
        note->show();
        edit->selectAll();
        edit->setFocus(Qt::OtherFocusReason);
    });
    dialog.exec();
}

}  // namespace app
