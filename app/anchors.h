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

#include <functional>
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

// A label that sizes itself to its text. One that grows to the left keeps its right edge;
// given a left limit, it grows no further than that and elides its text in the middle, the
// whole text in its tooltip.
class AutoSizeLabel : public QLabel {
    Q_OBJECT
public:
    enum class Grow { Right, Left };
    AutoSizeLabel(const QString& text, QWidget* parent, Anchors* anchors, Grow grow = Grow::Right);
    void setCaption(const QString& text);
    // The leftmost x the label may reach, asked at each fit.
    void setLeftLimit(std::function<int()> leftLimit);
    // Sizes the label to its present text.
    void fitToText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Anchors* anchors_;
    bool growsLeft_;
    std::function<int()> leftLimit_;
};

}  // namespace app
