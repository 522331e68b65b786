#include "ui/LongWork.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QProgressDialog>

namespace {

LongWork* current = nullptr;

constexpr int BusyShowAfterMs = 300;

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
        dialog_->setValue(done);
        dialog_->setLabelText(label);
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

void LongWork::Wait(const std::function<void()>& work)
{
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished.store(true, std::memory_order_release);
    });
    do {
        Pump();
        if (!finished.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!finished.load(std::memory_order_acquire));
    worker.join();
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
