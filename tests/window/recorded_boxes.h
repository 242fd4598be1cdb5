// Message boxes that record what they would show instead of waiting for the user.
#pragma once

#include "app/message_boxes.h"

#include <QStringList>

class RecordedBoxes final : public app::MessageBoxes {
public:
    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
    void showNotice(const QString& text) override { notices << text; }
    void showDetailedError(const QString& text, const QString& more) override
    {
        errors << text;
        details << more;
    }
    QStringList messages, errors, notices, details;
};
