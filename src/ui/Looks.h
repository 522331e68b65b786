// How the window looks wherever the palette and the screen decide: colours that read on their
// background, and a first size and place that fit the screen.
#pragma once

#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

/// The contrast ratio of two colours by their relative luminance: 1 (the same) to 21 (black
/// on white). Text reads at 4.5 and more.
double ContrastRatio(const QColor& a, const QColor& b);

/// `colour` when it reads on `background` (a ratio of at least `ratio`), else `colour` mixed
/// toward `fallback` (a colour that reads there, such as the palette's text) as far as needed.
QColor ReadableOn(
    const QColor& colour, const QColor& background, const QColor& fallback, double ratio = 4.5);

/// The room the window manager's frame takes around a window, as far as it is known before
/// the window is shown: a caption bar and thin borders, generously.
QMargins AssumedFrame(int captionHeight);

/// The window's first place and size: `size` at `position` where the screen's `available`
/// area has room for it within `frame`, else as much as fits but not less than `minimum`, and
/// moved as little as needed to keep the frame on that area (its top left corner first, when
/// even `minimum` does not fit).
QRect FirstGeometry(const QPoint& position, const QSize& size, const QSize& minimum,
    const QRect& available, const QMargins& frame);
