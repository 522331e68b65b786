// Work that takes long, on the GUI thread: a progress dialog that can be cancelled, and a
// window that keeps repainting meanwhile. Engine calls that take long (decoding a whole
// sub-sound) may run on a worker thread; that thread touches no Qt object.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QString>

class QProgressDialog;

class LongWork {
public:
    /// `steps` 0 makes a busy dialog without a count. The dialog appears after
    /// `showAfterMs` (at once for 0), modal to the whole program.
    LongWork(const QString& label, int steps, int showAfterMs);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    /// Moves the dialog to `done` of its steps with a new label, and lets the window repaint.
    void Step(int done, const QString& label);
    /// True once the user pressed Cancel (or closed the dialog).
    bool Cancelled() const { return cancelled_; }
    /// The dialog, once it is shown; nullptr before.
    QProgressDialog* Dialog() const { return dialog_.get(); }

    /// Runs `work` on a worker thread and processes events until it has returned. `work`
    /// must touch nothing of Qt nor of the program's state that the GUI thread uses.
    void Wait(const std::function<void()>& work);

    /// The innermost long work running now, or nullptr.
    static LongWork* Current();

private:
    void Pump();

    QString label_;
    int steps_;
    int showAfterMs_;
    int done_ = 0;
    bool cancelled_ = false;
    QElapsedTimer clock_;
    std::unique_ptr<QProgressDialog> dialog_;
    LongWork* outer_;
};

/// "Decoding sub-sound N of FILE…" for sub-sound `index` of the bank at `path` (bytes).
QString DecodingLabel(const std::string& path, int index);

/// Runs `work` through the current long work if there is one, else under a busy dialog
/// labelled `label` that appears only when the work takes a noticeable time. Returns false
/// when the user cancelled while it ran (the work has finished all the same).
bool RunLong(const QString& label, const std::function<void()>& work);
