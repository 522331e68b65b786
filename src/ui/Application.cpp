#include "ui/Application.h"

#include <exception>

#include <QIcon>

#include "engine/Reporting.h"

CorvaneApplication::CorvaneApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The resources live in a static library, whose initialiser nothing else pulls in.
    Q_INIT_RESOURCE(corvane);
    // The name, not the display name: Qt would append a display name to every caption.
    setApplicationName(QString::fromLatin1(AppTitle));
    setDesktopFileName(QStringLiteral("corvane-audio-extractor"));
    setWindowIcon(QIcon(QStringLiteral(":/corvane-audio-extractor.svg")));
}

bool CorvaneApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowUncaughtException(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ShowUncaughtException(QStringLiteral("Unknown exception"));
    }
    return false;
}

QString ExceptionBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowUncaughtException(const QString& message)
{
    ShowBox(BoxKind::Exception, ExceptionBoxText(message));
}
