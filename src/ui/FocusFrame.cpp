/*
 * Draws a highlight-coloured border over a scroll area while it has the focus. The frame is a
 * child of the view and filters the view's events; focus changes, resizes and new children run
 * Follow, which fits the frame to the view, raises it above its siblings and shows it only while
 * the view has the focus.
 */
#include "ui/FocusFrame.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

FocusFrame::FocusFrame(QAbstractScrollArea* view)
    : QWidget(view)
    , view_(view)
{
    // Mouse input passes through to the view, and no background is painted, so only the border
    // covers the view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    view->installEventFilter(this);
    Follow();
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::ChildAdded: // a scroll bar or viewport made later would cover the frame
            Follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::Follow()
{
    setGeometry(view_->rect());
    raise();
    setVisible(view_->hasFocus());
}

void FocusFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    const QRect all = rect();
    // Four strips of Width pixels along the top, bottom, left and right; with Width 2 the bottom
    // strip starts at bottom() - 1. The Active colour keeps the frame's look when the window is
    // inactive.
    painter.fillRect(all.x(), all.y(), all.width(), Width, colour);
    painter.fillRect(all.x(), all.bottom() - Width + 1, all.width(), Width, colour);
    painter.fillRect(all.x(), all.y(), Width, all.height(), colour);
    painter.fillRect(all.right() - Width + 1, all.y(), Width, all.height(), colour);
}
