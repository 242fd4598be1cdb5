// The main window: the file-name box and its browse button, the dump, the ID list, the
// progress bar, the totals, the export check box and the Start button. It owns the dump
// model a run fills; the dump view, the ID list's tooltips, the map and saving borrow it.
#pragma once

#include "anchors.h"
#include "dump_view.h"
#include "export_folder.h"
#include "find_bar.h"
#include "help_window.h"
#include "map_window.h"
#include "pair_model.h"

#include "stream_copy.h"

#include "dump/file_dump.h"
#include "dump/run_job.h"
#include "facet/resolve.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QFileDialog;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStringListModel;
class QTreeView;

namespace app {

struct MemberErrors;
struct RunTargets;
class RunView;
class SaveJob;
class WindowRun;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    AutoSizeLabel* fileNameLabel;
    QLineEdit* fileNameEdit;
    QPushButton* browseButton;
    DumpView* dumpView;
    QTreeView* pairList;
    QProgressBar* progressBar;
    QCheckBox* exportIdsCheck;
    AutoSizeLabel* pairCountLabel;
    AutoSizeLabel* delimitersTotal;
    QPushButton* startButton;
    AutoSizeLabel* landTilesTotal;
    AutoSizeLabel* staticTilesTotal;
    AutoSizeLabel* runNameLabel;
    QFileDialog* openDialog;  // null where browse shows the system's dialog (file_dialogs.h)
    // The ID list's context menu: "Copy", "Copy all pairs" and "Find in dump".
    QMenu* pairListMenu;
    // Finding in the dump: Ctrl+F, F3, Shift+F3; laid over the dump's bottom edge.
    FindBar* findBar;

    // The Start command: checks the named file, runs it, exports when the box is ticked.
    void start();
    // The browse command.
    void browse();
    // The clipboard gets the selected rows of the ID list (Ctrl+C, "Copy"), or the whole
    // list with its heading ("Copy all pairs"), as lines of IDs.txt.
    void copySelectedPairs();
    void copyAllPairs();
    // Selects in the dump the `UOGraphic = N` line of the first land tile whose 2D client ID
    // is the row's caption; F3 goes on to the next one (double-click, Enter, "Find in dump").
    void findPairInDump(int row);
    // Selects the `Block X = …, Y = …` line of the land tile at "X, Y", or line N of "#N";
    // returns what is wrong when there is none, else empty (Ctrl+G asks for it, and shows that
    // in its dialog, the entry kept).
    QString goToBlock(const QString& where);
    void askGoToBlock();

    // Ctrl+S and the dump's "Save dump as…": asks for a file name and writes the dump there.
    void saveDumpAs();
    // Writes the dump's text, the bytes `facetdump FILE` prints, through the safe writer;
    // never over the file the dump was read from. A save longer than saveProgressDelay ms
    // shows a progress dialog whose Cancel leaves no file and the earlier one as it was.
    // The save is a job on a thread of its own: true when it began (ended(saved) tells, on
    // this thread, whether it wrote the file), false when refused (the reason in the error
    // dialog). A failure's message goes to the error dialog; a cancel says nothing.
    bool saveDumpTo(const QString& path, std::function<void(bool saved)> ended = {});
    // A save is in progress: its job exists.
    bool saving() const noexcept { return save_ != nullptr; }
    int saveProgressDelay = 500;
    // A pipe or a device is copied into a temporary file as it is read, at most this many
    // bytes (and never into the disk's last free space); the run then ends with a message.
    std::uint64_t streamCopyLimit = std::uint64_t{16} << 30;
    // The temporary copy of the pipe or device the dump shows; empty for none.
    const QString& streamCopy() const noexcept { return streamCopy_; }
    // Ctrl+M and "Show map" of the dump's and the list's context menus: the map of the
    // dump's land tiles, which during a run waits for the run's end.
    void showMap();
    MapWindow* mapWindow() const { return map_; }

    // The dump model: what the last run read. Views borrow it.
    const dump::FileDump& dump() const noexcept { return dump_; }
    // Forgets the dump shown, and lets its file go.
    void clearDump();
    const PairListModel& pairModel() const { return *pairModel_; }
    Anchors& anchors() { return *anchors_; }
    // A run is in progress: its job exists.
    bool running() const noexcept { return run_ != nullptr; }

    // The folder IDs.txt is meant for: the executable's folder unless set otherwise.
    QString exportFolder() const { return exportFolder_.folder(); }
    void setExportFolder(const QString& folder);
    // The file the next export writes: IDs.txt in the export folder when that folder can be
    // written, else in the user's documents folder. exportIdsCheck's tooltip names it.
    QString idsPath() const { return exportFolder_.idsPath(); }

    static constexpr int designWidth = 514;
    static constexpr int designHeight = 398;
    // The dump keeps a few lines at the smallest height.
    static constexpr int minimumHeight = 240;
    // Between the totals and the name read.
    static constexpr int labelGap = 8;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void createCommands();
    RunTargets runTargets();
    // The member of the package at path to read, as PKG.uop/NAME (PKG.uop/* for all of
    // them); empty when the user chose none or the package could not be read (which says why).
    QString chooseMember(const QString& package, const facet::Input& input);
    void showIdsPath();
    // The errors of a run over members, and after them more (an export's), in one box.
    void showMemberErrors(const MemberErrors& errors, const QString& more);
    // The window's place and size as last closed, on a screen there is.
    void restorePlace();
    // Where the browse dialog opens: the folder last browsed, else the name's, else the documents.
    QString browseStartFolder() const;
    // F1: what the controls and keys do, and the program's version and licences.
    void showHelp();

    // The files a save must not overwrite: the one the dump was read from (a member's package).
    std::vector<std::string> runInputs() const;
    // The name the map shows: the file's, PKG.uop/* for all the members of a package.
    QString runName() const;
    // What the map and the save act on, as the runs change it.
    void runBegins();
    void runEnds(bool completed);

    // The copy of a pipe or device a run reads is made: the dump opens it.
    void copied(const StreamCopy& copy);
    // How a run ended: the error that ended it (of the job, or of what the window did
    // before it), and the job's result when it ran.
    struct RunEnd {
        std::exception_ptr error;
        const dump::RunResult* result = nullptr;
    };
    // Shows the end of the run over name (the file as typed, file as bytes): its errors, the export.
    void runFinished(const QString& name, const std::string& file, const RunEnd& end);
    // Lets the dump's temporary copy go, and removes it.
    void releaseCopy();

    dump::FileDump dump_;
    QString streamCopy_;
    Anchors* anchors_;
    PairListModel* pairModel_;
    ExportFolder exportFolder_;
    WindowRun* run_ = nullptr;  // the run in progress, if any
    StreamCopy copy_;           // the copy of a pipe or device the last run read
    bool copyBounded_ = false;  // and the copy stopped at its bound
    bool centred_ = false;
    QString runFile_;  // the file of the dump shown; empty before the first run
    bool runCompleted_ = false;
    SaveJob* save_ = nullptr;  // the save in progress, if any
    QAction* saveAction_;
    QAction* mapAction_;
    MapWindow* map_ = nullptr;
    HelpWindow* help_ = nullptr;
    QStringListModel* recentFiles_;
};

}  // namespace app
