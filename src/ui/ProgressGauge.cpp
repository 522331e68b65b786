/*
 * Keeps a progress value within 0 .. maximum and draws it as a bar filled by whole percent; the
 * setters compare the percent before and after a change, so steps that stay within one percent
 * cause no repaint.
 */
#include "ui/ProgressGauge.h"

#include <algorithm>

#include <QPainter>

ProgressGauge::ProgressGauge(QWidget* parent)
    : QWidget(parent)
{
}

void ProgressGauge::SetMaxValue(std::int64_t max)
{
    const int before = PercentDone();
    max_ = std::max<std::int64_t>(max, 0);
    progress_ = std::min(progress_, max_);
    RepaintIfPercentChanged(before);
}

void ProgressGauge::SetProgress(std::int64_t progress)
{
    const int before = PercentDone();
    progress_ = std::clamp<std::int64_t>(progress, 0, max_);
    RepaintIfPercentChanged(before);
}

int ProgressGauge::PercentDone() const
{
    if (max_ <= 0)
        return 0;
    // Truncates toward zero: 1 of 3 gives 33. The product is taken in 64 bits before dividing.
    return static_cast<int>(progress_ * 100 / max_);
}

int ProgressGauge::FillWidth() const
{
    return (width() - 1) * PercentDone() / 100;
}

void ProgressGauge::RepaintIfPercentChanged(int before)
{
    if (PercentDone() != before)
        update();
}

void ProgressGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(inside, palette().color(QPalette::Base));
    // FillWidth counts from width() - 1, which is one more than the inside's width() - 2, so at
    // 100% the fill is capped to the inside.
    const int fill = std::min(FillWidth(), inside.width());
    if (fill > 0)
        painter.fillRect(inside.x(), inside.y(), fill, inside.height(),
            palette().color(QPalette::Active, QPalette::Highlight));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
