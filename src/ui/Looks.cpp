/*
 * Measures how well one colour reads on another and fits the window's first geometry to the
 * screen. ContrastRatio compares the relative luminance that Luminance builds from linearised sRGB
 * channels; ReadableOn uses it to walk a colour toward a fallback in twentieths. FirstGeometry
 * clamps the size to the room the frame leaves, then places each axis through Within and returns
 * the inside of the frame.
 */
#include "ui/Looks.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF())
        + 0.0722 * Linear(rgb.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// Where a window may start: `start` moved as little as needed to keep `length` (frame
// included) within `low` .. `high`, the low end winning when it cannot.
int Within(int start, int length, int low, int high)
{
    // E.g. start 100, length 300 on 0..350 gives 50; length 400 gives -50, raised to 0.
    return std::max(low, std::min(start, high - length));
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The +0.05 keeps the ratio finite for black: black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(
    const QColor& colour, const QColor& background, const QColor& fallback, double ratio)
{
    if (ContrastRatio(colour, background) >= ratio)
        return colour;
    // Twenty steps toward the fallback are finer than the eye tells apart.
    for (int step = 1; step <= 20; ++step) {
        const QColor mixed = Mix(colour, fallback, step / 20.0);
        if (ContrastRatio(mixed, background) >= ratio)
            return mixed;
    }
    // Step 20 already tried the fallback itself, so this returns it even though it too fell short.
    return fallback;
}

QMargins AssumedFrame(int captionHeight)
{
    return {4, captionHeight, 4, 4};
}

QRect FirstGeometry(const QPoint& position, const QSize& size, const QSize& minimum,
    const QRect& available, const QMargins& frame)
{
    const int roomWidth = available.width() - frame.left() - frame.right();
    const int roomHeight = available.height() - frame.top() - frame.bottom();
    // The minimum wins over the room, so the size may exceed the available area.
    const QSize fitted(std::max(minimum.width(), std::min(size.width(), roomWidth)),
        std::max(minimum.height(), std::min(size.height(), roomHeight)));
    const int left
        = Within(position.x() - frame.left(), fitted.width() + frame.left() + frame.right(),
            available.left(), available.left() + available.width());
    const int top
        = Within(position.y() - frame.top(), fitted.height() + frame.top() + frame.bottom(),
            available.top(), available.top() + available.height());
    // Adding the frame back turns the frame's corner into the client area's corner.
    return {QPoint(left + frame.left(), top + frame.top()), fitted};
}
