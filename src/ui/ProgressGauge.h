// A bar gauge: a 1-pixel frame in the palette's text colour, the base colour inside (black and
// white in a light palette), filled from the left in the highlight colour by the whole percent
// of progress over the range 0 .. maximum. A label over it draws in the text colour.
#pragma once

#include <cstdint>

#include <QWidget>

class ProgressGauge : public QWidget {
    Q_OBJECT

public:
    explicit ProgressGauge(QWidget* parent = nullptr);

    std::int64_t MaxValue() const { return max_; }
    std::int64_t Progress() const { return progress_; }
    /// Also pulls the progress down to the new maximum.
    void SetMaxValue(std::int64_t max);
    /// Kept within 0 .. MaxValue().
    void SetProgress(std::int64_t progress);
    /// Whole percent of progress; 0 when the maximum is 0.
    int PercentDone() const;
    /// Width of the filled part in pixels.
    int FillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RepaintIfPercentChanged(int before);

    std::int64_t max_ = 100;
    std::int64_t progress_ = 0;
};
