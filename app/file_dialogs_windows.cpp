// Windows' common item dialog (IFileOpenDialog, IFileSaveDialog), shown directly so that no
// QFileDialog is made: Qt's keeps its state under HKEY_CURRENT_USER\Software\QtProject when it
// is destroyed, which a portable program must not write.
#include "file_dialogs.h"

#include "qt_text.h"
#include "save_dialog.h"

#include <QDir>
#include <QRegularExpression>
#include <QWidget>

#include <windows.h>
#include <shobjidl.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace app {

namespace {

// An interface pointer, released at the end of its scope.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com()
    {
        if (p_)
            p_->Release();
    }
    T** put() { return &p_; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// COM for the dialog's time on this, the GUI thread. Qt's Windows platform has started it
// already (OLE needs a single-threaded apartment), so this mostly counts one more use.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }

private:
    HRESULT hr_;
};

void check(HRESULT hr, const char* step)
{
    if (FAILED(hr))
        throw std::runtime_error("The file dialog could not be shown (" + std::string(step) + ", error 0x" +
                                 QString::number(static_cast<ulong>(hr), 16).toStdString() +
                                 "): " + toUtf8(qt_error_string(static_cast<int>(hr)).trimmed()));
}

std::wstring wide(const QString& text) { return text.toStdWString(); }

// The dialog's file types from Qt's name filters: "Facet files (*.dat *.uop)" is shown as it
// is and matches "*.dat;*.uop"; a filter without parentheses is its own pattern list.
class FileTypes {
public:
    explicit FileTypes(const QStringList& filters)
    {
        static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
        for (const QString& filter : filters) {
            const QRegularExpressionMatch match = inParentheses.match(filter);
            const QString list = match.hasMatch() ? match.captured(1) : filter;
            names_.push_back(wide(filter));
            patterns_.push_back(wide(list.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(';'))));
        }
        for (std::size_t i = 0; i < names_.size(); ++i)
            items_.push_back({names_[i].c_str(), patterns_[i].c_str()});
    }
    UINT count() const { return static_cast<UINT>(items_.size()); }
    const COMDLG_FILTERSPEC* data() const { return items_.data(); }

private:
    std::vector<std::wstring> names_;
    std::vector<std::wstring> patterns_;
    std::vector<COMDLG_FILTERSPEC> items_;
};

QString show(const CLSID& kind, QWidget* parent, const FileQuestion& question, FILEOPENDIALOGOPTIONS add,
             FILEOPENDIALOGOPTIONS remove)
{
    const ComScope com;
    Com<IFileDialog> dialog;
    check(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put())), "CoCreateInstance");
    FILEOPENDIALOGOPTIONS options = 0;
    check(dialog->GetOptions(&options), "GetOptions");
    check(dialog->SetOptions((options | add) & ~remove), "SetOptions");
    check(dialog->SetTitle(wide(question.title).c_str()), "SetTitle");
    // Kept until the dialog is over, in case it reads the types while it is shown.
    const FileTypes types(question.filters);
    if (types.count() > 0) {
        check(dialog->SetFileTypes(types.count(), types.data()), "SetFileTypes");
        check(dialog->SetFileTypeIndex(1), "SetFileTypeIndex");
    }
    if (!question.folder.isEmpty()) {
        // A folder that is gone is no error: the dialog opens where the system chooses.
        Com<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(wide(QDir::toNativeSeparators(question.folder)).c_str(), nullptr,
                                                  IID_PPV_ARGS(folder.put()))))
            check(dialog->SetFolder(folder.get()), "SetFolder");
    }
    check(dialog->SetFileName(wide(question.fileName).c_str()), "SetFileName");
    if (!question.suffix.isEmpty())
        check(dialog->SetDefaultExtension(wide(question.suffix).c_str()), "SetDefaultExtension");

    // The window it belongs to, disabled while it is shown; none on a platform without
    // windows of the system's (Qt's minimal one).
    HWND owner = parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
    if (owner && !IsWindow(owner))
        owner = nullptr;
    const HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return {};
    check(shown, "Show");
    Com<IShellItem> item;
    check(dialog->GetResult(item.put()), "GetResult");
    PWSTR path = nullptr;
    check(item->GetDisplayName(SIGDN_FILESYSPATH, &path), "GetDisplayName");
    const QString chosen = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return chosen;
}

// File-system paths only, the folder left as it is; a folder that does not exist is refused.
constexpr FILEOPENDIALOGOPTIONS common = FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;

}  // namespace

bool systemFileDialogs() { return nativeFileDialogs(); }

QString askSystemOpenPath(QWidget* parent, const FileQuestion& question)
{
    return show(CLSID_FileOpenDialog, parent, question, common, FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT);
}

QString askSystemSavePath(QWidget* parent, const FileQuestion& question)
{
    return show(CLSID_FileSaveDialog, parent, question, common | FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN, 0);
}

}  // namespace app
