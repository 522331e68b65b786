#include "ui/LongWork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QProgressDialog>

namespace {

LongWork* current = nullptr;

constexpr int BusyShowAfterMs = 300;
constexpr int LabelEveryMs = 50;
constexpr int ValueEveryMs = 16;

} // namespace

LongWork::LongWork(const QString& label, int steps, int showAfterMs)
    : label_(label)
    , steps_(steps)
    , showAfterMs_(showAfterMs)
    , outer_(current)
{
    current = this;
    clock_.start();
    Pump();
}

LongWork::~LongWork()
{
    current = outer_;
}

LongWork* LongWork::Current()
{
    return current;
}

void LongWork::Step(int done, const QString& label)
{
    done_ = done;
    label_ = label;
    if (dialog_) {
        // A modal dialog repaints its bar at once for every new value, which costs more than
        // saving a short sound: the bar moves at most once a frame (and at the end).
        if (done >= steps_ || !valueShown_.isValid() || valueShown_.elapsed() >= ValueEveryMs) {
            dialog_->setValue(done);
            valueShown_.start();
        }
        // A new label costs the dialog a layout and a paint; every 50 ms (and the last one) is
        // as often as anyone reads it, where a save of short sounds makes hundreds a second.
        if (done >= steps_ || !labelShown_.isValid() || labelShown_.elapsed() >= LabelEveryMs) {
            dialog_->setLabelText(label);
            labelShown_.start();
        }
    }
    Pump();
}

void LongWork::Pump()
{
    if (!dialog_ && clock_.elapsed() >= showAfterMs_) {
        dialog_ = std::make_unique<QProgressDialog>(label_, QStringLiteral("Cancel"), 0, steps_);
        dialog_->setWindowTitle(QApplication::applicationName());
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setMinimumWidth(360);
        dialog_->setValue(done_);
        QObject::connect(dialog_.get(), &QProgressDialog::canceled, [this] { cancelled_ = true; });
        dialog_->show();
    }
    // Until the dialog blocks the window, the user's input waits, so that no command runs
    // inside this one.
    QCoreApplication::processEvents(
        dialog_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void LongWork::Wait(const std::function<void()>& work, const std::function<void()>& poll)
{
    // The window is pumped every 10 ms while the work runs, and the wait ends the moment it
    // is done: a save of many short sounds runs one after the other, not once per 10 ms.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread worker([&] {
        work();
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_one();
    });
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        if (done.wait_for(lock, std::chrono::milliseconds(10), [&] { return finished; }))
            break;
        lock.unlock();
        if (poll)
            poll();
        Pump();
    }
    worker.join();
    if (poll)
        poll();
    Pump();
}

std::unique_ptr<LongTask> StartLongWork(const QString& label, int steps)
{
    return std::make_unique<LongWork>(label, steps, 0);
}

bool RunLong(const QString& label, const std::function<void()>& work)
{
    if (LongWork* outer = LongWork::Current()) {
        outer->Wait(work);
        return !outer->Cancelled();
    }
    LongWork busy(label, 0, BusyShowAfterMs);
    busy.Wait(work);
    return !busy.Cancelled();
}

QString DecodingLabel(const std::string& path, int index)
{
    const QString file = QString::fromLocal8Bit(path.substr(path.rfind('/') + 1));
    return QStringLiteral("Decoding sub-sound %1 of %2…").arg(index + 1).arg(file);
}
