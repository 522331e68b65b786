// The strip above the sub-sound list: the waveform of one sub-sound (the lowest and highest
// sample of each column), its stored loop and, while it plays, the play position. The peaks
// are made on a worker thread of its own, a piece at a time (playback/Peaks.h), and drawn as
// they come; the GUI thread never waits for them. Colours come from the palette's roles.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>

#include "playback/Peaks.h"

class QTimer;

class WaveformStrip : public QWidget {
    Q_OBJECT

public:
    explicit WaveformStrip(QWidget* parent = nullptr);
    /// Stops the worker and waits for it (it stops between two pieces it decodes).
    ~WaveformStrip() override;

    /// What the strip shows: sub-sound `index` of the bank at `path` (bytes), `frames` long,
    /// with its stored loop [loopStart, loopEnd] (inclusive) when `hasLoop`. The peaks of
    /// another sound are made anew; the same sound keeps them. An empty path shows nothing.
    void ShowSound(const std::string& path, int index, std::uint64_t frames, bool hasLoop = false,
        std::uint64_t loopStart = 0, std::uint64_t loopEnd = 0);
    const std::string& Path() const { return path_; }
    int Index() const { return index_; }

    /// The play position as a share of the length (0 .. 1), or none (negative).
    void SetPosition(double fraction);
    double Position() const { return position_; }
    /// Whether the loop toggle is on: the loop is then drawn as the part that repeats (the
    /// whole sound when none is stored).
    void SetLooping(bool looping);

    /// The peaks made so far for the sound shown.
    const Peaks& CurrentPeaks() const { return peaks_; }
    /// The thread that made them (tests: never the GUI thread).
    std::thread::id PeaksThread() const { return peaksThread_; }

    /// The share of the length at x (0 .. 1).
    double FractionAt(int x) const;

signals:
    /// A press or drag at `fraction` of the length.
    void Clicked(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Job;
    void Start();
    void Launch();
    void Take(std::uint64_t job, Peaks peaks, std::thread::id thread);
    void Reap(bool all);

    std::string path_;
    int index_ = -1;
    std::uint64_t frames_ = 0;
    bool hasLoop_ = false;
    std::uint64_t loopStart_ = 0, loopEnd_ = 0;
    bool looping_ = false;
    double position_ = -1.0;
    Peaks peaks_;
    std::thread::id peaksThread_;
    std::uint64_t jobNumber_ = 0; // the job whose peaks are wanted
    std::shared_ptr<Job> job_; // the running job, if any
    QTimer* startTimer_;
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> workers_;
};
