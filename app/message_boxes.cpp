#include "message_boxes.h"

#include "qt_text.h"

#include <QMessageBox>
#include <QPushButton>

#include <exception>

namespace app {

namespace {

class PlatformBoxes final : public MessageBoxes {
public:
    void showMessage(const QString& text) override { show(QMessageBox::NoIcon, text); }
    void showError(const QString& text) override { show(QMessageBox::Critical, text); }
    void showNotice(const QString& text) override { show(QMessageBox::Information, text); }
    void showDetailedError(const QString& text, const QString& details) override
    {
        show(QMessageBox::Critical, text, details);
    }

private:
    static void show(QMessageBox::Icon icon, const QString& text, const QString& details = {})
    {
        // No parent: the box is centred on the screen and modal for the whole program.
        QMessageBox box(icon, QString::fromLatin1(applicationTitle), text, QMessageBox::Ok);
        if (!details.isEmpty())
            box.setDetailedText(details);
        box.setEscapeButton(box.button(QMessageBox::Ok));
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
    }
};

PlatformBoxes platformBoxes;
MessageBoxes* current = &platformBoxes;

}  // namespace

MessageBoxes& messageBoxes() { return *current; }

void setMessageBoxes(MessageBoxes* boxes) { current = boxes ? boxes : &platformBoxes; }

void guarded(const std::function<void()>& command) noexcept
{
    try {
        try {
            command();
        } catch (const std::exception& e) {
            messageBoxes().showError(errorText(e));
        } catch (...) {
            messageBoxes().showError(QStringLiteral("Unknown error."));
        }
    } catch (...) {
        // Showing the error failed as well (no memory left); nothing more can be done here.
    }
}

}  // namespace app
