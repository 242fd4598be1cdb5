// Answering the package's member list in the window tests.
#pragma once

#include "app/package_dialog.h"

#include <QApplication>
#include <QTimer>

#include <functional>

// Runs answer on the member list once it shows (from inside its event loop), looking
// for it every few milliseconds. The timer goes when it has answered; a caller that
// expects no list deletes it.
inline QTimer* whenMembersShow(const std::function<void(app::PackageDialog&)>& answer)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<app::PackageDialog*>(w); d && d->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(*d);
                return;
            }
    });
    poll->start();
    return poll;
}
