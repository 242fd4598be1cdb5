// The fixture of the tests that drive the main window: each test function starts on a new
// TForm1, shown and exposed, whose message boxes are recorded instead of shown.
#pragma once

#include "app/hlavni.h"
#include "app/message_boxes.h"
#include "recorded_boxes.h"

#include <QObject>
#include <QTest>

#include <memory>

class FormFixture : public QObject {
    Q_OBJECT

protected:
    // Called on each new form before it is shown.
    virtual void prepareForm(TForm1& form) { (void)form; }

    RecordedBoxes boxes_;
    std::unique_ptr<TForm1> form_;

private slots:
    void init()
    {
        app::setMessageBoxes(&boxes_);
        form_ = std::make_unique<TForm1>();
        prepareForm(*form_);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup()
    {
        form_.reset();
        app::setMessageBoxes(nullptr);
        boxes_ = {};
    }
};
