/*
 * Shows one sub-sound's peaks, loop and play position, with the peaks computed off the GUI thread.
 * ShowSound stores the sound and calls Start. Start cancels the running job, bumps jobNumber_,
 * joins finished workers and arms a single-shot timer. The timer's Launch starts a std::thread
 * whose results return through queued calls to Take, which drops stale job numbers. Each worker
 * stays in workers_ with its Job flags until Reap joins it, and the destructor cancels and joins
 * them all.
 */
#include "ui/WaveformStrip.h"

#include <algorithm>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "state/AppState.h"

namespace {
// Each Start restarts the timer, so changes closer together than this launch only one job.
constexpr int StartDelayMs = 120;
} // namespace

// Shared through a shared_ptr, so these flags outlive whichever side, strip or worker, ends first.
struct WaveformStrip::Job {
    std::atomic<bool> cancel{false};
    // Set by the worker as its last step, so Reap(false) joins only threads that have finished.
    std::atomic<bool> done{false};
};

WaveformStrip::WaveformStrip(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(36);
    // paintEvent fills the whole rect first, so no background clearing is needed.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("The waveform; click to play from there"));
    startTimer_ = new QTimer(this);
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(StartDelayMs);
    connect(startTimer_, &QTimer::timeout, this, &WaveformStrip::Launch);
}

WaveformStrip::~WaveformStrip()
{
    Reap(true);
}

void WaveformStrip::ShowSound(const std::string& path, int index, std::uint64_t frames,
    bool hasLoop, std::uint64_t loopStart, std::uint64_t loopEnd)
{
    // A stored loop counts only if it is non-empty and ends before the last frame. With 1000
    // frames, 10..999 is kept, but 10..1000 and 500..500 are not.
    hasLoop_ = hasLoop && loopStart < loopEnd && loopEnd < frames;
    loopStart_ = loopStart;
    loopEnd_ = loopEnd;
    // The same sound keeps its peaks and position; only the loop may have changed.
    if (path == path_ && index == index_ && frames == frames_) {
        update();
        return;
    }
    path_ = path;
    index_ = index;
    frames_ = frames;
    position_ = -1.0;
    peaks_ = {};
    Start();
    update();
}

void WaveformStrip::Start()
{
    // The old job is told to stop; its thread stays in workers_ until Reap joins it.
    if (job_)
        job_->cancel = true;
    job_.reset();
    // Deliveries from earlier jobs now carry an old number, and Take ignores them.
    ++jobNumber_;
    Reap(false);
    // Started once the choice has settled: going down a list with the arrow keys makes one
    // job, for the sub-sound the keys stop at.
    if (!path_.empty() && index_ >= 0)
        startTimer_->start();
}

void WaveformStrip::Launch()
{
    // Returns when there is nothing to compute, or when a job was already launched since the last
    // Start.
    if (path_.empty() || index_ < 0 || job_)
        return;
    auto job = std::make_shared<Job>();
    job_ = job;
    // The worker gets copies of all it needs and reaches the strip only through the GUI
    // thread's event loop, where a strip that is gone is told by its guard.
    const QPointer<WaveformStrip> guard(this);
    const std::uint64_t number = jobNumber_;
    // The thread id is read when deliver runs, so it records the worker's id. The guard drops the
    // queued call if the strip is gone.
    auto deliver = [guard, number](const Peaks& peaks) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, number, peaks, thread = std::this_thread::get_id()] {
                if (guard)
                    guard->Take(number, peaks, thread);
            },
            Qt::QueuedConnection);
    };
    std::thread worker([job, deliver, path = path_, index = index_, keys = State.Keys] {
        const Peaks peaks = ComputePeaks(path, index, keys, job->cancel, deliver);
        // A cancelled job delivers no final peaks.
        if (!job->cancel)
            deliver(peaks);
        job->done = true;
    });
    workers_.emplace_back(std::move(job), std::move(worker));
}

void WaveformStrip::Reap(bool all)
{
    // With all, every worker is cancelled and joined, which waits. Otherwise only workers that set
    // done are joined.
    for (auto& [job, thread] : workers_) {
        if (all)
            job->cancel = true;
        if ((all || job->done) && thread.joinable())
            thread.join();
    }
    // Joined threads are no longer joinable, so they are dropped along with their jobs.
    std::erase_if(workers_, [](const auto& worker) { return !worker.second.joinable(); });
}

void WaveformStrip::Take(std::uint64_t job, Peaks peaks, std::thread::id thread)
{
    if (job != jobNumber_)
        return;
    peaks_ = std::move(peaks);
    peaksThread_ = thread;
    // Once the peaks are complete or have failed, finished workers are collected here as well as
    // on the next Start.
    if (peaks_.complete || peaks_.result != ENGINE_OK)
        Reap(false);
    update();
}

void WaveformStrip::SetPosition(double fraction)
{
    if (fraction == position_)
        return;
    position_ = fraction;
    update();
}

void WaveformStrip::SetLooping(bool looping)
{
    if (looping != looping_) {
        looping_ = looping;
        update();
    }
}

double WaveformStrip::FractionAt(int x) const
{
    // Maps the first and last pixels to 0 and 1: on a 101-pixel strip, x = 50 gives 0.5. A strip
    // one pixel wide or less gives 0.
    return width() > 1 ? std::clamp(static_cast<double>(x) / (width() - 1), 0.0, 1.0) : 0.0;
}

void WaveformStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit Clicked(FractionAt(event->position().toPoint().x()));
}

void WaveformStrip::mouseMoveEvent(QMouseEvent* event)
{
    // A drag with the left button held keeps emitting, so every position it passes is reported.
    if (event->buttons() & Qt::LeftButton)
        emit Clicked(FractionAt(event->position().toPoint().x()));
}

void WaveformStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Base));
    const int w = width();
    const int h = height();
    const double mid = (h - 1) / 2.0;
    const QColor highlight = colours.color(QPalette::Highlight);

    // The loop: tinted, and stronger while the toggle makes it repeat.
    if (frames_ > 0 && (hasLoop_ || looping_)) {
        // With looping on but no stored loop, the whole sound is tinted.
        const std::uint64_t first = hasLoop_ ? loopStart_ : 0;
        const std::uint64_t last = hasLoop_ ? loopEnd_ + 1 : frames_;
        // Frames map to pixels by frame * w / frames: 1000 frames on 200 pixels with loop 100..299
        // tint x = 20 to 60.
        const int x0 = static_cast<int>(first * static_cast<std::uint64_t>(w) / frames_);
        const int x1 = static_cast<int>(last * static_cast<std::uint64_t>(w) / frames_);
        QColor tint = highlight;
        tint.setAlpha(looping_ ? 70 : 35);
        // At least one pixel wide, so a very short loop still shows.
        painter.fillRect(x0, 0, std::max(x1 - x0, 1), h, tint);
        painter.setPen(QPen(highlight, 1, Qt::DashLine));
        painter.drawLine(x0, 0, x0, h);
        painter.drawLine(std::max(x1 - 1, x0), 0, std::max(x1 - 1, x0), h);
    }

    // The waveform, played part in the highlight colour.
    const int count = static_cast<int>(peaks_.low.size());
    // Columns left of this pixel count as played: position 0.25 on 200 pixels highlights x =
    // 0..49.
    const int playedUpTo = position_ >= 0 ? static_cast<int>(position_ * w) : -1;
    const QColor wave = colours.color(QPalette::Text);
    for (int x = 0; x < w && count > 0; ++x) {
        // Each pixel covers peak entries [from, to): 1000 entries on 200 pixels give x = 3 entries
        // 15 to 19. With fewer entries than pixels, to is forced to from + 1, so entries repeat.
        // 64-bit products keep x * count from overflowing.
        const int from = static_cast<int>(static_cast<std::int64_t>(x) * count / w);
        const int to
            = std::max(static_cast<int>(static_cast<std::int64_t>(x + 1) * count / w), from + 1);
        // Peaks still being made are drawn only up to filled; drawing stops at the first pixel
        // that needs more.
        if (to > peaks_.filled)
            break;
        float low = peaks_.low[static_cast<std::size_t>(from)];
        float high = peaks_.high[static_cast<std::size_t>(from)];
        for (int i = from + 1; i < to; ++i) {
            low = std::min(low, peaks_.low[static_cast<std::size_t>(i)]);
            high = std::max(high, peaks_.high[static_cast<std::size_t>(i)]);
        }
        painter.setPen(x < playedUpTo ? highlight : wave);
        painter.drawLine(
            x, static_cast<int>(mid - high * mid), x, static_cast<int>(mid - low * mid));
    }
    if (count == 0) {
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawLine(0, static_cast<int>(mid), w, static_cast<int>(mid));
    }

    // The play position.
    if (playedUpTo >= 0) {
        painter.setPen(colours.color(QPalette::WindowText));
        // Clamped so that position 1.0 draws on the last pixel.
        painter.drawLine(std::min(playedUpTo, w - 1), 0, std::min(playedUpTo, w - 1), h);
    }
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
