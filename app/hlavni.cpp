#include "hlavni.h"

#include "core_text.h"
#include "focus_mark.h"
#include "map_window.h"
#include "message_boxes.h"
#include "package_dialog.h"

#include "facet/package.h"
#include "facet/resolve.h"
#include "fileio/io_error.h"
#include "idpairs/ids_file.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QRegularExpression>
#include <QShortcut>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace app {

ProgressScale::ProgressScale(std::uint64_t bytes) : size(bytes)
{
    while ((size >> shift) > static_cast<std::uint64_t>(INT_MAX))
        ++shift;
    // A bar whose maximum is 0 shows an endless busy animation; an empty file shows empty.
    maximum_ = std::max(1, static_cast<int>(size >> shift));
}

int ProgressScale::value(std::uint64_t position) const noexcept
{
    return static_cast<int>(std::min(position, size) >> shift);
}

}  // namespace app

namespace {

// An export that failed: the error's text and the file's path, as shown.
struct ExportError {
    QString message;
};

// A run over the members of a package stopped by a close of the window.
struct RunStopped {};

// Inflates the package's zlib members on threads of their own, up to two ahead of the member
// the run reads, so that inflating overlaps reading. Only a member that inflated whole without
// a fault is handed over; any other is read in place as before, so that a damaged member's
// run goes exactly as it would (its records up to the fault, then its error).
class MembersAhead {
public:
    // The bytes of the members inflated ahead together at most; a larger member is inflated
    // as it is read: two of them in memory at once would cost more than the time saved.
    static constexpr std::uint64_t largest = std::uint64_t{64} << 20;
    // Members inflated at once: the run's thread mostly waits for them, so that two keep
    // both cores busy.
    static constexpr std::size_t depth = 2;

    // Starts on the first members worth it.
    MembersAhead(const facet::Package& package, const std::string& path)
        : package_(package), file_(path), members_(package.members())
    {
        fill();
    }
    MembersAhead(const MembersAhead&) = delete;
    MembersAhead& operator=(const MembersAhead&) = delete;

    // The bytes of the member at index when it was inflated ahead and whole; empty otherwise.
    // Waits for them, letting the window handle its input meanwhile, then starts on the next
    // members worth it. Members are taken in order.
    std::optional<std::vector<std::uint8_t>> take(std::size_t index)
    {
        std::optional<std::vector<std::uint8_t>> bytes;
        if (!ahead_.empty() && ahead_.front().index == index) {
            Ahead& a = ahead_.front();
            while (a.bytes.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout)
                QCoreApplication::processEvents();
            bytes = a.bytes.get();
            inFlight_ -= members_[index].size;
            ahead_.pop_front();
        }
        fill();
        return bytes;
    }

private:
    struct Ahead {
        std::size_t index;
        std::future<std::optional<std::vector<std::uint8_t>>> bytes;
    };

    // Starts on the zlib members after the last one started, while there is room.
    void fill()
    {
        for (; next_ < members_.size() && ahead_.size() < depth; ++next_) {
            const facet::PackageMember& m = members_[next_];
            if (m.method != static_cast<std::uint16_t>(facet::PackageMethod::Zlib) || m.size > largest)
                continue;
            if (!ahead_.empty() && inFlight_ + m.size > largest)
                return;
            inFlight_ += m.size;
            ahead_.push_back({next_, std::async(std::launch::async, [this, &m] { return inflate(m); })});
        }
    }

    std::optional<std::vector<std::uint8_t>> inflate(const facet::PackageMember& m)
    {
        try {
            const std::unique_ptr<facet::BlockSource> source = package_.open(file_, m);
            std::vector<std::uint8_t> bytes(m.size);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const std::size_t got = source->readAt(done, std::span<std::uint8_t>(bytes).subspan(done));
                if (got == 0)
                    return std::nullopt;
                done += got;
            }
            return bytes;
        } catch (...) {
            return std::nullopt;
        }
    }

    const facet::Package& package_;
    facet::FileSource file_;  // the threads' own handle on the package (reads at offsets)
    const std::vector<facet::PackageMember>& members_;
    std::size_t next_ = 0;         // the first member not yet looked at
    std::uint64_t inFlight_ = 0;   // the bytes of the members in ahead_
    // Last: they are waited for before the rest goes.
    std::deque<Ahead> ahead_;
};

// A folder can be written when a new file can be made in it: the test that holds for
// permissions, read-only mounts and Windows' access lists alike. The probe is removed.
bool canWriteIn(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".velmirak-XXXXXX")));
    return probe.open();
}

// Keeps a widget's tooltip current: refresh runs each time the tooltip is about to show.
class TipRefresh : public QObject {
public:
    TipRefresh(QObject* parent, std::function<void()> refresh) : QObject(parent), refresh_(std::move(refresh)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
            refresh_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> refresh_;
};

bool isEnter(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Enter and the keypad's Enter press a focused push button, as on the platform the window
// comes from (Qt's buttons take only Space). The ID list's Ctrl+C copies its selected rows
// in place of the view's own copy of one cell.
class KeyFilter final : public QObject {
public:
    explicit KeyFilter(TForm1& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (watched == form_.Seznam && key.matches(QKeySequence::Copy)) {
            form_.copySelectedPairs();
            return true;
        }
        // Enter on a row finds its land tiles in the dump. Enter that ends an edit of a caption
        // reaches the list too, after the editor, while the new caption is still on its way to
        // the row: it only ends the edit.
        if (watched == form_.Seznam && isEnter(key)) {
            const QModelIndex current = form_.Seznam->currentIndex();
            if (current.isValid() && !form_.Seznam->indexWidget(current))
                form_.findPairInDump(current.row());
            return true;
        }
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && watched != form_.Seznam && isEnter(key)) {
            if (!key.isAutoRepeat() && button->isEnabled())
                button->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1& form_;
};

}  // namespace

// The window as the run's view. Calls that happen once per record stay cheap: the
// progress bar is set only when its picture can change, the pair count at the yields.
class TForm1::RunView final {
public:
    explicit RunView(TForm1& form) : form_(form), store_(form.Memo->updateStore()) {}

    void runStarted(std::string_view fileName, std::uint64_t fileSize)
    {
        // Over the members of a package the run was started once, for all of them.
        if (!members_)
            start(app::fromCore(fileName), fileSize);
    }

    // A run over the members of a package, named as typed, whose sizes add up to size:
    // the frame calls of each member's run then leave the dump, the list, their batches and
    // the totals to the caller (beginMembers(), nextMember(), endMembers()).
    void beginMembers(const QString& name, std::uint64_t size)
    {
        start(name, size);
        members_ = true;
        beginBatchNow();
    }
    // The member just read took size bytes of the bar.
    void nextMember(std::uint64_t size)
    {
        base_ += size;
        nextHere_ = next_ > base_ ? next_ - base_ : 0;
    }
    void endMembers(const facet::RunTotals& totals)
    {
        members_ = false;
        totalsRead(totals);
        endDumpBatch();
        yield();
        sortList();
        endListBatch();
    }

    void start(const QString& name, std::uint64_t fileSize)
    {
        form_.Label3->setCaption(name);
        base_ = 0;
        scale_ = app::ProgressScale(fileSize);
        // 4096 steps are finer than any bar is wide.
        step_ = std::max<std::uint64_t>(1, fileSize / 4096);
        next_ = nextHere_ = step_;
        position_ = shown_ = 0;
        form_.ProgressBar->setRange(0, scale_.maximum());
        form_.ProgressBar->setValue(0);
        form_.Memo->clear();
        form_.pairModel_->clear();
        form_.showPairCount();
    }

    // The header comes before the dump's batch; every other record within it, straight
    // into the store.
    void record(const facet::HeaderRecord& r) { form_.Memo->append(r); }
    template <class Record>
    void record(const Record& r)
    {
        store_.add(r);
    }
    void record(const facet::LandTileRecord& r)
    {
        store_.add(r);
        if (r.complete)
            form_.AddIdPair(r.tile.krGraphic, r.tile.uoGraphic);
    }

    void beginBatch()
    {
        if (!members_)
            beginBatchNow();
    }
    void beginBatchNow()
    {
        form_.Memo->beginUpdate();
        form_.pairModel_->beginUpdate();
    }
    void totalsRead(const facet::RunTotals& totals)
    {
        if (members_)
            return;
        using facet::Caption;
        form_.Label4->setCaption(QString::fromLatin1(facet::totalCaption(Caption::Delimiters, totals.delimiters)));
        form_.Label5->setCaption(QString::fromLatin1(facet::totalCaption(Caption::LandTiles, totals.landTiles)));
        form_.Label6->setCaption(
            QString::fromLatin1(facet::totalCaption(Caption::StaticTiles, totals.staticTiles)));
    }
    void endDumpBatch()
    {
        if (members_)
            return;
        showProgress();
        form_.Memo->endUpdate();
    }
    void sortList()
    {
        if (!members_)
            form_.pairModel_->sortRows();
    }
    void endListBatch()
    {
        if (!members_)
            form_.pairModel_->endUpdate();
    }
    // Ends the batches a failed run over members left open.
    void abandonMembers()
    {
        if (!members_)
            return;
        members_ = false;
        endDumpBatch();
        endListBatch();
    }

    // The bar takes a new position only when its picture can change, and shows it when the
    // window is painted: at the yields and when the dump's batch ends. A bar's setValue()
    // repaints at once, which would cost far more than the records between two yields.
    void progress(std::uint64_t position)
    {
        if (position >= nextHere_) [[unlikely]] {
            position_ = base_ + position;
            next_ = position_ + step_;
            nextHere_ = next_ - base_;
        }
    }
    void showProgress()
    {
        if (position_ != shown_) {
            shown_ = position_;
            form_.ProgressBar->setValue(scale_.value(position_));
        }
    }

    void yield()
    {
        // Within the dump's batch the run yields every 64 records, far more often than
        // anybody can see: a yield less than yieldPeriod after the last one that handled
        // messages returns at once. Asking the system for messages costs a system call.
        const auto now = std::chrono::steady_clock::now();
        const bool batch = form_.Memo->updating();
        if (batch) {
            if (now - lastYield_ < yieldPeriod)
                return;
            lastYield_ = now;
        }
        flushCount();
        // The bar repaints as it takes its value: within the batch, at a pace the eye follows.
        if (!batch || now - lastShown_ >= paintPeriod) {
            lastShown_ = now;
            showProgress();
        }
        QCoreApplication::processEvents();
    }

    // Shows the pair count if it changed since it was last shown.
    void flushCount()
    {
        if (form_.pairCountStale_)
            form_.showPairCount();
    }

    // A completed run leaves the bar full.
    void complete() { form_.ProgressBar->setValue(scale_.maximum()); }

private:
    TForm1& form_;
    dump::RecordStore& store_;
    // Pending input waits at most this long, well under one frame of the screen.
    static constexpr std::chrono::microseconds yieldPeriod{1000};
    // The progress bar is shown anew at most this often during the batch.
    static constexpr std::chrono::milliseconds paintPeriod{16};

    app::ProgressScale scale_;
    std::chrono::steady_clock::time_point lastYield_{};
    std::chrono::steady_clock::time_point lastShown_{};
    std::uint64_t step_ = 1;
    std::uint64_t next_ = 1;
    std::uint64_t nextHere_ = 1;  // next_ in the member being read: next_ - base_, or 0
    std::uint64_t position_ = 0;  // the bar's position as last taken
    std::uint64_t shown_ = 0;     // and as last shown
    bool members_ = false;        // a run over the members of a package
    std::uint64_t base_ = 0;      // the bytes of the members before the one being read
};

TForm1::TForm1(QWidget* parent) : QWidget(parent), exportFolder_(QCoreApplication::applicationDirPath())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(app::applicationTitle));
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
    anchors_ = new app::Anchors(this, QSize(designWidth, designHeight));

    const auto place = [this](QWidget* control, const char* name, QRect rect, Qt::Edges edges) {
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(rect);
        anchors_->add(control, edges);
    };
    const auto label = [&](const char* name, const char* text, QRect rect, Qt::Edges edges, bool keepRight = false) {
        auto* l = new app::AutoSizeLabel(QString::fromLatin1(text), this, anchors_, keepRight);
        place(l, name, rect, edges);
        l->fitToText();
        return l;
    };

    Label1 = label("Label1", "File name :", {8, 5, 52, 13}, Qt::LeftEdge | Qt::TopEdge);

    Cesta = new QLineEdit(QStringLiteral("facet0_0_1.dat"), this);
    // Files dropped on the box go to the window, which takes their path.
    Cesta->setAcceptDrops(false);
    place(Cesta, "Cesta", {66, 0, 409, 21}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setAutoDefault(false);
    place(Button1, "Button1", {476, 0, 30, 18}, Qt::TopEdge | Qt::RightEdge);

    Memo = new app::DumpView(this);
    place(Memo, "Memo", {0, 24, 265, 273}, Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge);

    pairModel_ = new app::PairListModel(this);
    pairModel_->setLandTiles(&Memo->store());
    Seznam = new QTreeView(this);
    Seznam->setModel(pairModel_);
    Seznam->setRootIsDecorated(false);
    Seznam->setItemsExpandable(false);
    Seznam->setUniformRowHeights(true);
    Seznam->setSortingEnabled(false);
    Seznam->setAllColumnsShowFocus(true);
    Seznam->setSelectionBehavior(QAbstractItemView::SelectRows);
    Seznam->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    Seznam->header()->setStretchLastSection(false);
    Seznam->header()->setSortIndicatorShown(false);
    Seznam->header()->resizeSection(0, 100);
    Seznam->header()->resizeSection(1, 100);
    place(Seznam, "Seznam", {264, 24, 250, 273}, Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setOrientation(Qt::Horizontal);
    ProgressBar->setFocusPolicy(Qt::NoFocus);
    place(ProgressBar, "ProgressBar", {0, 303, 514, 17}, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);

    CheckBox1 = new QCheckBox(QStringLiteral("Write 2D <-> UOKR IDs to file"), this);
    place(CheckBox1, "CheckBox1", {345, 326, 169, 17}, Qt::RightEdge | Qt::BottomEdge);
    CheckBox1->installEventFilter(new TipRefresh(CheckBox1, [this] { showIdsPath(); }));
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::showIdsPath);
    showIdsPath();

    Label2 = label("Label2", "2D <-> UOKR IDs :", {8, 328, 93, 13}, Qt::LeftEdge | Qt::BottomEdge);
    Label4 = label("Label4", "Delimiters :", {8, 344, 53, 13}, Qt::LeftEdge | Qt::BottomEdge);

    TlGo = new QPushButton(QStringLiteral("Start"), this);
    TlGo->setAutoDefault(false);
    place(TlGo, "TlGo", {440, 352, 75, 25}, Qt::RightEdge | Qt::BottomEdge);

    Label5 = label("Label5", "Land Tiles :", {8, 360, 54, 13}, Qt::LeftEdge | Qt::BottomEdge);
    Label6 = label("Label6", "Static Tiles :", {8, 376, 58, 13}, Qt::LeftEdge | Qt::BottomEdge);
    // Right-to-left reading order of its own; the window's stays left to right.
    Label3 = new app::AutoSizeLabel(QStringLiteral("File:"), this, anchors_, true);
    place(Label3, "Label3", {488, 384, 20, 13}, Qt::RightEdge | Qt::BottomEdge);
    Label3->fitToText();

    Open = new QFileDialog(this, QStringLiteral("Please select unpacked DAT file from FacetX.uop"));
    Open->setObjectName(QStringLiteral("Open"));
    Open->setOption(QFileDialog::DontUseNativeDialog);
    Open->setAcceptMode(QFileDialog::AcceptOpen);
    Open->setFileMode(QFileDialog::AnyFile);  // the chosen file need not exist
    Open->setNameFilters({QStringLiteral("Unpacked (DAT) (*.dat)"), QStringLiteral("Packages (UOP) (*.uop)")});
    Open->setSizeGripEnabled(true);

    // Tab order: Memo, TlGo, (ProgressBar takes no focus), Cesta, Seznam, Button1, CheckBox1.
    setTabOrder(Memo, TlGo);
    setTabOrder(TlGo, Cesta);
    setTabOrder(Cesta, Seznam);
    setTabOrder(Seznam, Button1);
    setTabOrder(Button1, CheckBox1);
    Memo->setFocus();
    // The dump and the list show when they hold the focus.
    app::FocusMark::attach(Memo);
    app::FocusMark::attach(Seznam);

    auto* keys = new KeyFilter(*this);
    TlGo->installEventFilter(keys);
    Button1->installEventFilter(keys);
    Seznam->installEventFilter(keys);

    SeznamMenu = new QMenu(Seznam);
    SeznamMenu->setObjectName(QStringLiteral("SeznamMenu"));
    QAction* copy = SeznamMenu->addAction(QStringLiteral("Copy"));
    QAction* copyAll = SeznamMenu->addAction(QStringLiteral("Copy all pairs"));
    SeznamMenu->addSeparator();
    QAction* findInDump = SeznamMenu->addAction(QStringLiteral("Find in dump"));
    Seznam->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Seznam, &QWidget::customContextMenuRequested, this, [this, copy, copyAll, findInDump](const QPoint& at) {
        copy->setEnabled(Seznam->selectionModel()->hasSelection());
        copyAll->setEnabled(pairModel_->rowCount() > 0);
        const QModelIndex under = Seznam->indexAt(at);
        const int row = under.isValid() ? under.row() : Seznam->currentIndex().row();
        findInDump->setEnabled(row >= 0 && !running_);
        findInDump->setData(row);
        SeznamMenu->popup(Seznam->viewport()->mapToGlobal(at));
    });
    connect(findInDump, &QAction::triggered, this, [this, findInDump] { findPairInDump(findInDump->data().toInt()); });
    connect(copy, &QAction::triggered, this, [this] { copySelectedPairs(); });
    connect(copyAll, &QAction::triggered, this, [this] { copyAllPairs(); });

    // A double-click finds the row's land tiles; editing the caption stays on F2 and on a
    // slow second click of the selected row.
    connect(Seznam, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            findPairInDump(index.row());
    });

    FindBar = new app::FindBar(Memo);
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, FindBar, [this] { FindBar->open(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, FindBar,
            [this] { FindBar->findNext(); });
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, FindBar,
            [this] { FindBar->findPrevious(); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this), &QShortcut::activated, this,
            [this] { askGoToBlock(); });

    // Saving the dump and its map: shortcuts of the window, entries of the context menus.
    saveAction_ = new QAction(QStringLiteral("Save dump as\u2026"), this);
    saveAction_->setShortcut(QKeySequence::Save);
    saveAction_->setEnabled(false);
    connect(saveAction_, &QAction::triggered, this, [this] { app::guarded([this] { saveDumpAs(); }); });
    mapAction_ = new QAction(QStringLiteral("Show map"), this);
    mapAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(mapAction_, &QAction::triggered, this, [this] { app::guarded([this] { showMap(); }); });
    addActions({saveAction_, mapAction_});
    Memo->setWindowActions({saveAction_, mapAction_});
    SeznamMenu->addAction(mapAction_);

    connect(TlGo, &QPushButton::clicked, this, [this] { app::guarded([this] { TlGoClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { app::guarded([this] { Button1Click(); }); });
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormDestroy()
{
    delete Memo;
    Memo = nullptr;
    delete Seznam;
    Seznam = nullptr;
    delete pairModel_;
    pairModel_ = nullptr;
}

void TForm1::showPairCount()
{
    pairCountStale_ = false;
    Label2->setCaption(QString::fromStdString(facet::pairCountCaption(pairModel_->list().size())));
}

void TForm1::copySelectedPairs()
{
    QModelIndexList rows = Seznam->selectionModel()->selectedRows();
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

void TForm1::copyAllPairs()
{
    const std::string text = idpairs::formatIds(pairModel_->list());
    QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::SeznamCompare(QObject*, const idpairs::IdPair& Item1, const idpairs::IdPair& Item2, int, int& Compare)
{
    Compare = idpairs::SeznamCompare(Item1.twoDId, Item2.twoDId);
}

void TForm1::ReadFacet(const QString& fileName)
{
    RunView view(*this);
    struct CountOnExit {
        RunView& view;
        ~CountOnExit() { view.flushCount(); }
    } countOnExit{view};
    facet::readFacetWith(app::toCore(fileName), view).throwIfFailed();
    view.complete();
}

QString TForm1::ReadMembers(const QString& name, const std::string& packagePath)
{
    facet::FileSource file(packagePath);
    const facet::Package package(file, packagePath);
    const std::vector<facet::PackageMember>& members = package.members();
    std::uint64_t size = 0;
    std::vector<QString> names;
    for (const facet::PackageMember& m : members) {
        size += m.size;
        names.push_back(app::fromCore(m.name));
    }
    RunView view(*this);
    struct EndOnExit {
        RunView& view;
        ~EndOnExit()
        {
            view.flushCount();
            view.abandonMembers();
        }
    } endOnExit{view};
    view.beginMembers(name, size);
    pairModel_->setSources(std::move(names));
    MembersAhead ahead(package, packagePath);

    // Each member as facetdump reads it: under its heading, a damaged one reported after
    // the run while the others are read.
    facet::RunTotals totals;
    QStringList errors;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A close asked for stops the run between two members.
        if (closeRequested_)
            throw RunStopped{};
        const facet::PackageMember& m = members[i];
        const std::string memberName = facet::memberPath(packagePath, m.name);
        Memo->appendHeading(memberName);
        facet::RunOutcome outcome;
        std::optional<std::vector<std::uint8_t>> inflated = ahead.take(i);
        try {
            if (inflated) {
                facet::MemorySource source(*inflated);
                outcome = facet::readFacetWith(source, memberName, view);
            } else {
                const std::unique_ptr<facet::BlockSource> source = package.open(file, m);
                outcome = facet::readFacetWith(*source, memberName, view, facet::ByteStream::ReadAhead::On);
            }
        } catch (const fileio::IoError&) {
            outcome.error = std::current_exception();
        }
        totals.delimiters += outcome.totals.delimiters;
        totals.landTiles += outcome.totals.landTiles;
        totals.staticTiles += outcome.totals.staticTiles;
        if (outcome.error) {
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& e) {
                errors << QStringLiteral("cannot read %1: %2")
                              .arg(app::fromCore(memberName),
                                   app::fromCore(fileio::failureText(e, fileio::FileNamed::ByCaller)));
            }
        }
        view.nextMember(m.size);
    }
    view.endMembers(totals);
    view.complete();
    file.close();
    return errors.join(QLatin1Char('\n'));
}

void TForm1::setExportFolder(const QString& folder)
{
    exportFolder_ = folder;
    showIdsPath();
}

QString TForm1::idsPath() const
{
    QString folder = exportFolder_;
    // A folder that is missing stays: the export then fails and says so.
    if (QFileInfo(folder).isDir() && !canWriteIn(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
    }
    return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QString::fromLatin1(idpairs::idsFileName)));
}

void TForm1::showIdsPath()
{
    CheckBox1->setToolTip(QStringLiteral("Writes ") + idsPath());
}

void TForm1::exportIds()
{
    const QString path = idsPath();
    try {
        // The documents folder may not have been made yet.
        const QString folder = QFileInfo(path).absolutePath();
        if (QDir(folder) != QDir(exportFolder_))
            QDir().mkpath(folder);
        idpairs::writeIdsFile(app::toCore(QDir::fromNativeSeparators(path)), pairModel_->list());
    } catch (const fileio::IoError& e) {
        // The path tells a failure of the export from one of the run.
        throw ExportError{app::errorText(e) + QLatin1Char('\n') + path};
    }
    showIdsPath();
}

void TForm1::TlGoClick()
{
    // A Start pressed at a yield of a running run does nothing.
    if (running_)
        return;
    QString name = Cesta->text();
    const std::string file = app::toCore(name);
    std::optional<std::string> allMembersOf;  // the package of a run over all its members
    switch (facet::resolveInput(file)) {
    case facet::InputKind::Missing:
    case facet::InputKind::Folder:
    case facet::InputKind::StandardInput:
        app::messageBoxes().showMessage(app::fromCore(facet::missingFileMessage(file)));
        return;
    case facet::InputKind::Package: {
        // A package named alone: its only member, or the one the user chooses, whose full
        // name goes into Cesta before the run.
        QString member;
        try {
            member = app::choosePackageMember(this, name);
        } catch (const std::exception& e) {
            app::messageBoxes().showError(app::errorText(e));
            return;
        }
        if (member.isEmpty())
            return;
        name = app::fromCore(facet::memberPath(file, app::toCore(member)));
        Cesta->setText(name);
        if (member == QLatin1String(facet::allMembersName))
            allMembersOf = file;
        break;
    }
    case facet::InputKind::AllMembers: {
        allMembersOf = facet::allMembersPackage(file);
        // A package with no members has nothing to read; a damaged one fails as the run would.
        try {
            if (facet::readPackageMembers(*allMembersOf).empty()) {
                app::messageBoxes().showMessage(
                    QStringLiteral("%1 holds no members").arg(app::fromCore(*allMembersOf)));
                return;
            }
        } catch (const std::exception& e) {
            app::messageBoxes().showError(app::errorText(e));
            return;
        }
        break;
    }
    case facet::InputKind::File:
    case facet::InputKind::Member: break;
    }
    running_ = true;
    FindBar->setRunning(true);
    // Held whole: a later save must not take a relative name against another folder.
    runFile_ = QFileInfo(name).absoluteFilePath();
    runBegins();
    QString error;
    QString memberErrors;  // the members that failed, shown after the export
    try {
        if (allMembersOf)
            memberErrors = ReadMembers(name, *allMembersOf);
        else
            ReadFacet(name);
        runCompleted_ = true;
        if (CheckBox1->isChecked())
            exportIds();
    } catch (const RunStopped&) {
    } catch (const ExportError& e) {
        error = e.message;
    } catch (const std::exception& e) {
        error = app::errorText(e);
    }
    if (!memberErrors.isEmpty())
        error = error.isEmpty() ? memberErrors : memberErrors + QLatin1Char('\n') + error;
    running_ = false;
    FindBar->setRunning(false);
    runEnds(runCompleted_);
    if (!error.isEmpty())
        app::messageBoxes().showError(error);
    // A close asked for during the run takes effect now that the run is over.
    if (closeRequested_) {
        closeRequested_ = false;
        close();
    }
}

void TForm1::Button1Click()
{
    if (Open->exec() != QDialog::Accepted)
        return;
    // Taken before the dialog goes back to its folder: a name picked in another folder is
    // held relative to the folder shown.
    const QStringList files = Open->selectedFiles();
    Open->setDirectory(QCoreApplication::applicationDirPath());
    if (files.isEmpty())
        return;
    const QString chosen = QFileInfo(files.first()).absoluteFilePath();
    // A package: the user picks one of its members, whose name PKG.uop/NAME goes into Cesta.
    if (facet::resolveInput(app::toCore(chosen)) == facet::InputKind::Package) {
        QString member;
        try {
            member = app::choosePackageMember(this, chosen);
        } catch (const std::exception& e) {
            app::messageBoxes().showError(app::errorText(e));
            return;
        }
        if (!member.isEmpty())
            Cesta->setText(QDir::toNativeSeparators(chosen + QLatin1Char('/') + member));
        return;
    }
    Cesta->setText(QDir::toNativeSeparators(chosen));
}

void TForm1::showEvent(QShowEvent* event)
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

void TForm1::closeEvent(QCloseEvent* event)
{
    if (running_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    Cesta->setText(QDir::toNativeSeparators(urls.first().toLocalFile()));
    event->acceptProposedAction();
}

void TForm1::findPairInDump(int row)
{
    if (running_ || row < 0 || row >= pairModel_->rowCount())
        return;
    const QString caption = pairModel_->data(pairModel_->index(row, 0), Qt::DisplayRole).toString();
    FindBar->findFirst(QStringLiteral("UOGraphic = ") + caption);
}

void TForm1::goToBlock(const QString& where)
{
    if (running_)
        return;
    const QString text = where.trimmed();
    static const QRegularExpression lineNumber(QStringLiteral("^#\\s*(\\d{1,19})$"));
    static const QRegularExpression position(QStringLiteral("^(-?\\d{1,18})\\s*,\\s*(-?\\d{1,18})$"));
    if (const QRegularExpressionMatch m = lineNumber.match(text); m.hasMatch()) {
        bool ok = false;
        const qulonglong n = m.captured(1).toULongLong(&ok);
        if (!ok || n == 0 || n > Memo->lineCount()) {
            app::messageBoxes().showMessage(
                QStringLiteral("There is no line %1: the dump has %2 lines.").arg(m.captured(1)).arg(Memo->lineCount()));
            return;
        }
        Memo->showFound(n - 1);
        Memo->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QRegularExpressionMatch m = position.match(text);
    if (!m.hasMatch()) {
        app::messageBoxes().showMessage(
            QStringLiteral("Type a block position as X, Y (for example 29, 7) or a line number as #N."));
        return;
    }
    const QString x = QString::number(m.captured(1).toLongLong());
    const QString y = QString::number(m.captured(2).toLongLong());
    app::LineMatcher matcher(
        app::FindQuery{QStringLiteral("Block X = %1, Y = %2").arg(x, y).toStdString(), true, true});
    const std::optional<std::uint64_t> line = app::findInRange(Memo->store(), matcher, 0, Memo->lineCount(), false);
    if (!line) {
        app::messageBoxes().showMessage(QStringLiteral("There is no land tile at block %1, %2.").arg(x, y));
        return;
    }
    Memo->showFound(*line);
    Memo->setFocus(Qt::OtherFocusReason);
}

void TForm1::askGoToBlock()
{
    if (running_)
        return;
    bool ok = false;
    const QString where = QInputDialog::getText(this, QString::fromLatin1(app::applicationTitle),
                                                QStringLiteral("Go to block X, Y (or #line):"), QLineEdit::Normal,
                                                QString(), &ok);
    if (ok)
        goToBlock(where);
}
