// Work that takes long, on the GUI thread: a progress dialog that can be cancelled, and a
// window that keeps repainting meanwhile. Engine calls that take long (decoding a whole
// sub-sound) may run on a worker thread; that thread touches no Qt object.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QString>

#include "ui/FormSeam.h"

class QProgressDialog;

class LongWork : public LongTask {
public:
    /// `steps` 0 makes a busy dialog without a count. The dialog appears after
    /// `showAfterMs` (at once for 0), modal to the whole program.
    LongWork(const QString& label, int steps, int showAfterMs);
    ~LongWork() override;
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    /// Moves the dialog to `done` of its steps with a new label, and lets the window repaint.
    void Step(int done, const QString& label) override;
    /// True once the user pressed Cancel (or closed the dialog).
    bool Cancelled() const override { return cancelled_.load(); }
    const std::atomic<bool>& CancelFlag() const override { return cancelled_; }
    /// The dialog, once it is shown; nullptr before.
    QProgressDialog* Dialog() const { return dialog_.get(); }

    /// Runs `work` on a worker thread and processes events until it has returned. `work`
    /// must touch nothing of Qt nor of the program's state that the GUI thread uses.
    void Wait(const std::function<void()>& work) { Wait(work, {}); }
    void Wait(const std::function<void()>& work, const std::function<void()>& poll) override;

    /// The innermost long work running now, or nullptr.
    static LongWork* Current();

private:
    void Pump();

    QString label_;
    int steps_;
    int showAfterMs_;
    int done_ = 0;
    std::atomic<bool> cancelled_{false};
    QElapsedTimer clock_;
    QElapsedTimer labelShown_; // when the dialog's label last changed
    QElapsedTimer valueShown_; // when the dialog's bar last moved
    std::unique_ptr<QProgressDialog> dialog_;
    LongWork* outer_;
};
