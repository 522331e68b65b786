// A frame in the palette's highlight colour around a list while it has the keyboard focus, so
// that Tab shows where it went: item views of this style show focus only by a faint line
// around the current cell.
#pragma once

#include <QWidget>

class QAbstractScrollArea;

class FocusFrame : public QWidget {
    Q_OBJECT

public:
    /// Lies over `view`, as its child, and follows its size and focus.
    explicit FocusFrame(QAbstractScrollArea* view);

    /// The frame's width in pixels.
    static constexpr int Width = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Follow();

    QAbstractScrollArea* view_;
};
