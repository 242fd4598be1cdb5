// The program's message boxes, behind a small interface that tests replace to answer them.
#pragma once

#include "velmirak/version.h"

#include <QString>

#include <functional>

namespace app {

// The application title: the window's caption and the title of every message box.
inline constexpr char applicationTitle[] = "Velmirak " VELMIRAK_VERSION;

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // The simple message box: no icon, one OK button that Esc also answers, centred on
    // the screen, modal until closed.
    virtual void showMessage(const QString& text) = 0;
    // The error dialog for a failed command: the stop icon and one OK button.
    virtual void showError(const QString& text) = 0;
    // The same with more behind its "Show Details..." button, in a scrolled box, so that a
    // long list never makes the dialog taller than the screen. Boxes that show no details
    // show the text alone.
    virtual void showDetailedError(const QString& text, const QString& details)
    {
        (void)details;
        showError(text);
    }
    // A notice with the information icon (for example a copy that is too large).
    virtual void showNotice(const QString& text) = 0;
};

// The boxes in use: the ones set last, or the platform's.
MessageBoxes& messageBoxes();

// Replaces the boxes in use; nullptr restores the platform's. The caller keeps ownership.
void setMessageBoxes(MessageBoxes* boxes);

// Runs command and shows any exception it raises in the error dialog, so that no
// exception ever reaches the event loop.
void guarded(const std::function<void()>& command) noexcept;

}  // namespace app
