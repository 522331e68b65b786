#include <QFileInfo>
#include <QTimer>

#include "ui/Application.h"
#include "ui/MainForm.h"

int main(int argc, char** argv)
{
    CorvaneApplication app(argc, argv);
    TMainForm form;
    form.show();

    // Banks named on the command line (and by the desktop file) are listed as if opened.
    QStringList files;
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        files << QFileInfo(argument).absoluteFilePath();
    form.AddFiles(files);

    // For the project's screenshot script: save the window as drawn, then quit.
    const QString screenshot = qEnvironmentVariable("CORVANE_SCREENSHOT");
    if (!screenshot.isEmpty())
        QTimer::singleShot(500, &form, [&form, screenshot] {
            form.grab().save(screenshot);
            QApplication::quit();
        });
    return app.exec();
}
