// The application object: one catch point around event delivery, so an exception that
// escapes any handler (the timer's too) is shown in a box and the program goes on.
#pragma once

#include <QApplication>

#include "ui/FormSeam.h"

class CorvaneApplication : public QApplication {
    Q_OBJECT

public:
    CorvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

/// Shows the box for an exception that no handler caught.
void ShowUncaughtException(const QString& message);
