// Windows' own file dialogs, shown without a QFileDialog: what they open with and return, and
// that the window keeps nothing under Qt's registry key while it uses them. The dialogs are
// answered as a user would: a button's command sent to the dialog once it is up.
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/save_dialog.h"
#include "app/settings.h"
#include "recorded_boxes.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

namespace {

// Once a top-level window titled title shows, sends it command (IDOK, IDCANCEL) and sets
// answered. The dialog runs its own message loop, in which Qt's timers still fire.
void answerDialog(const QString& title, WPARAM command, bool& answered)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, title, command, &answered, tries] {
        if (const HWND dialog = FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(title.utf16()))) {
            PostMessageW(dialog, WM_COMMAND, command, 0);
            answered = true;
        } else if (++*tries < 400) {
            return;
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start(50);
}

// HKEY_CURRENT_USER of this process redirected to a new key for the object's life, so what
// is written there is seen, and thrown away after.
class RedirectedUserKey {
public:
    RedirectedUserKey() : name_(L"Software\\VelmirakTest" + std::to_wstring(GetCurrentProcessId()))
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS)
            key_ = nullptr;
        else
            redirected_ = RegOverridePredefKey(HKEY_CURRENT_USER, key_) == ERROR_SUCCESS;
    }
    RedirectedUserKey(const RedirectedUserKey&) = delete;
    RedirectedUserKey& operator=(const RedirectedUserKey&) = delete;
    ~RedirectedUserKey()
    {
        if (redirected_)
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (key_) {
            RegCloseKey(key_);
            RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
        }
    }
    bool redirected() const { return redirected_; }
    bool has(const wchar_t* subkey) const
    {
        HKEY k = nullptr;
        if (RegOpenKeyExW(key_, subkey, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }

private:
    std::wstring name_;
    HKEY key_ = nullptr;
    bool redirected_ = false;
};

const wchar_t qtKey[] = L"Software\\QtProject";

// Whether the system can make windows here: wine without a display cannot, nor its dialogs.
bool canMakeWindows()
{
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!probe)
        return false;
    DestroyWindow(probe);
    return true;
}

}  // namespace

class SystemDialogsTest : public QObject {
    Q_OBJECT

    RecordedBoxes boxes_;
    std::unique_ptr<QTemporaryDir> settings_;

private slots:
    void init()
    {
        app::setMessageBoxes(&boxes_);
        settings_ = std::make_unique<QTemporaryDir>();
        app::settings::useFile(settings_->filePath(QStringLiteral("velmirak.ini")));
        app::setNativeFileDialogs(true);
    }
    void cleanup()
    {
        app::setNativeFileDialogs(false);
        app::settings::useFile(QString());
        settings_.reset();
        app::setMessageBoxes(nullptr);
        boxes_ = {};
    }

    // What the window does with Qt's dialog is seen in the redirected key, so its absence
    // below means something.
    void qtsDialogWritesItsKey()
    {
        const RedirectedUserKey user;
        if (!user.redirected())
            QSKIP("HKEY_CURRENT_USER cannot be redirected here");
        { QFileDialog dialog; }
        QVERIFY(user.has(qtKey));
    }

    void browseAndSaveCancelledKeepNothingUnderQtsKey()
    {
        if (!canMakeWindows())
            QSKIP("the system makes no windows here (wine without a display)");
        const RedirectedUserKey user;
        if (!user.redirected())
            QSKIP("HKEY_CURRENT_USER cannot be redirected here");
        {
            app::MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(!window.openDialog);
            QVERIFY(window.findChildren<QFileDialog*>().isEmpty());
            window.fileNameEdit->setText(QStringLiteral("kept.dat"));
            bool answered = false;
            answerDialog(QStringLiteral("Please select unpacked DAT file from FacetX.uop"), IDCANCEL, answered);
            window.browseButton->click();
            QVERIFY(answered);
            QCOMPARE(window.fileNameEdit->text(), QStringLiteral("kept.dat"));

            answered = false;
            answerDialog(QStringLiteral("Save dump as"), IDCANCEL, answered);
            QCOMPARE(app::askSavePath(&window, {QStringLiteral("Save dump as"), QStringLiteral("dump.txt"),
                                                QStringLiteral("Text files (*.txt);;All files (*)"),
                                                QStringLiteral("txt"), settings_->path()}),
                     QString());
            QVERIFY(answered);
            QCOMPARE(app::lastSaveFolder(), QString());
        }
        QCOMPARE(boxes_.errors, QStringList());
        QVERIFY(!user.has(qtKey));
    }

    // The name the box starts with, in the first folder, takes the suffix; the folder is
    // the one saved to next time.
    void saveTakesTheSuffixAndRemembersTheFolder()
    {
        if (!canMakeWindows())
            QSKIP("the system makes no windows here (wine without a display)");
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool answered = false;
        answerDialog(QStringLiteral("Save map as PNG"), IDOK, answered);
        QString path;
        try {
            path = app::askSavePath(&window, {QStringLiteral("Save map as PNG"), QStringLiteral("map"),
                                              QStringLiteral("PNG images (*.png)"), QStringLiteral("png"), folder.path()});
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(answered);
        QVERIFY2(!path.contains(QLatin1Char('\\')), qPrintable(path));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("map.png"));
        QCOMPARE(QFileInfo(path).absoluteDir(), QDir(folder.path()));
        QCOMPARE(QDir(app::lastSaveFolder()), QDir(folder.path()));
    }
};

QTEST_MAIN(SystemDialogsTest)
#include "system_dialogs_test.moc"
