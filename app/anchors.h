// Anchors: each control keeps its distance to the window edges it is anchored to when
// the window is resized; anchored to two opposite edges, it stretches between them.
// Also the self-sizing label, which tells the anchors when its text changed its size.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

namespace app {

class Anchors : public QObject {
    Q_OBJECT
public:
    // form's client area has designSize when the controls are added.
    Anchors(QWidget* form, QSize designSize);

    // Anchors control to edges, by its present geometry.
    void add(QWidget* control, Qt::Edges edges);
    // Takes the distances anew after control changed its own geometry.
    void recapture(QWidget* control);
    // Places every control for the form's present size.
    void apply();

    // Where control stands for a client area of size size (the rule, without moving it).
    QRect placed(const QWidget* control, QSize size) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        Qt::Edges edges;
        int left, top, right, bottom;  // distances to the edges at the applied size
    };
    void capture(Entry& entry) const;
    const Entry* find(const QWidget* control) const;
    Entry* find(const QWidget* control);

    QWidget* form_;
    QSize applied_;
    std::vector<Entry> entries_;
};

// A label that sizes itself to its text. A right-to-left label reads its text right to
// left (neutral characters such as a trailing colon go to the left) and grows to the left.
class AutoSizeLabel : public QLabel {
    Q_OBJECT
public:
    AutoSizeLabel(const QString& text, QWidget* parent, Anchors* anchors, bool rightToLeft = false);
    void setCaption(const QString& text);
    // Sizes the label to its present text.
    void fitToText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Anchors* anchors_;
    bool keepRightEdge_;
};

}  // namespace app
