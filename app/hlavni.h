// The main window, Form1: the file-name box and its browse button, the dump, the ID list,
// the progress bar, the totals, the export check box and the Start button.
#pragma once

#include "anchors.h"
#include "dump_view.h"
#include "find_bar.h"
#include "map_window.h"
#include "pair_model.h"

#include "facet/run.h"
#include "idpairs/pair_list.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace app {

// Maps a byte count onto the progress bar's int range.
struct ProgressScale {
    explicit ProgressScale(std::uint64_t size = 0);
    int maximum() const noexcept { return maximum_; }
    int value(std::uint64_t position) const noexcept;

    std::uint64_t size;
    unsigned shift = 0;  // positions are divided by 2^shift
    int maximum_ = 0;
};

}  // namespace app

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, by the names the window gives them.
    app::AutoSizeLabel* Label1;
    QLineEdit* Cesta;
    QPushButton* Button1;
    app::DumpView* Memo;
    QTreeView* Seznam;
    QProgressBar* ProgressBar;
    QCheckBox* CheckBox1;
    app::AutoSizeLabel* Label2;
    app::AutoSizeLabel* Label4;
    QPushButton* TlGo;
    app::AutoSizeLabel* Label5;
    app::AutoSizeLabel* Label6;
    app::AutoSizeLabel* Label3;
    QFileDialog* Open;
    // The ID list's context menu: "Copy", "Copy all pairs" and "Find in dump".
    QMenu* SeznamMenu;
    // Finding in the dump: Ctrl+F, F3, Shift+F3; laid over the dump's bottom edge.
    app::FindBar* FindBar;

    // The Start command: checks the named file, runs it, exports when the box is ticked.
    void TlGoClick();
    // The browse command.
    void Button1Click();
    // The ID list's order: Compare < 0 when Item1 goes first. It delegates to
    // idpairs::SeznamCompare, the order the list's sort applies (PairList::sort).
    void SeznamCompare(QObject* Sender, const idpairs::IdPair& Item1, const idpairs::IdPair& Item2, int Data,
                       int& Compare);
    // Releases the dump and the list.
    void FormDestroy();
    // The clipboard gets the selected rows of the ID list (Ctrl+C, "Copy"), or the whole
    // list with its heading ("Copy all pairs"), as lines of IDs.txt.
    void copySelectedPairs();
    void copyAllPairs();
    // Selects in the dump the `UOGraphic = N` line of the first land tile whose 2D client ID
    // is the row's caption; F3 goes on to the next one (double-click, Enter, "Find in dump").
    void findPairInDump(int row);
    // Selects the `Block X = …, Y = …` line of the land tile at "X, Y", or line N of "#N";
    // says so when there is none (Ctrl+G asks for it).
    void goToBlock(const QString& where);
    void askGoToBlock();

    // Ctrl+S and the dump's "Save dump as…": asks for a file name (the dialog keeps its
    // folder while the program runs) and writes the dump there.
    void saveDumpAs();
    // Writes the dump's text, the bytes `facetdump FILE` prints, through the safe writer;
    // never over the file the dump was read from. A save longer than saveProgressDelay ms
    // shows a progress dialog whose Cancel leaves no file and the earlier one as it was.
    // False when refused (with the reason in the error dialog), failed or cancelled.
    bool saveDumpTo(const QString& path);
    int saveProgressDelay = 500;
    // Ctrl+M and "Show map" of the dump's and the list's context menus: the map of the
    // dump's land tiles, which during a run waits for the run's end.
    void showMap();
    app::MapWindow* mapWindow() const { return map_; }

    const app::PairListModel& pairModel() const { return *pairModel_; }
    app::Anchors& anchors() { return *anchors_; }
    bool running() const noexcept { return running_; }

    // The folder IDs.txt is meant for: the executable's folder unless set otherwise.
    QString exportFolder() const { return exportFolder_; }
    void setExportFolder(const QString& folder);
    // The file the next export writes: IDs.txt in the export folder when that folder can be
    // written, else in the user's documents folder (a program installed into a folder the
    // user may not write). CheckBox1's tooltip names it.
    QString idsPath() const;

    static constexpr int designWidth = 514;
    static constexpr int designHeight = 398;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class RunView;
    friend class RunView;

    void ReadFacet(const QString& fileName);
    // Reads every member of the package at packagePath, in name order, into one dump (each
    // member under its heading) and one list; name is the name as typed. Returns the
    // errors of the members that failed, one per line; raises when the package fails.
    QString ReadMembers(const QString& name, const std::string& packagePath);
    // Pairs come only from a run, whose label is seen only at the yields: it is brought up
    // to date there, which spares a label layout for each new row.
    void AddIdPair(std::uint16_t uokrId, std::uint16_t twoDId)
    {
        if (pairModel_->add(uokrId, twoDId)) [[unlikely]]
            pairCountStale_ = true;
    }
    void showPairCount();
    void exportIds();
    void showIdsPath();

    // The files a save must not overwrite: the one the dump was read from (a member's package).
    std::vector<std::string> runInputs() const;
    // The name the map shows: the file's, PKG.uop/* for all the members of a package.
    QString runName() const;
    // What the map and the save act on, as the runs change it.
    void runBegins();
    void runEnds(bool completed);

    app::Anchors* anchors_;
    app::PairListModel* pairModel_;
    QString exportFolder_;
    bool running_ = false;
    bool pairCountStale_ = false;  // Label2 lags the list until the run's next yield
    bool closeRequested_ = false;
    bool centred_ = false;
    QString runFile_;  // the file of the dump shown; empty before the first run
    bool runCompleted_ = false;
    bool saving_ = false;
    QString saveFolder_;
    QAction* saveAction_;
    QAction* mapAction_;
    app::MapWindow* map_ = nullptr;
};
