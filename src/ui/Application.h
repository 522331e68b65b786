// The application object: one catch point around event delivery, so an exception that
// escapes any handler (the timer's too) is shown in a box and the program goes on.
#pragma once

#include <QApplication>

class CorvaneApplication : public QApplication {
    Q_OBJECT

public:
    CorvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

/// The text of the box for an uncaught exception: `message`, with "." added when its last
/// character sorts after ".".
QString ExceptionBoxText(const QString& message);

/// Shows the box for an exception that no handler caught.
void ShowUncaughtException(const QString& message);
