// F1: a short help on the window (its controls, every key, where IDs.txt goes, the command
// line) and an About part (version, licence, the third-party notices).
#pragma once

#include <QDialog>

class QTabWidget;

namespace app {

class HelpWindow final : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    QTabWidget* tabs() const noexcept { return tabs_; }

private:
    QTabWidget* tabs_;
};

}  // namespace app
