#include "ui/Dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

#include "engine/Reporting.h"

namespace {

Dialogs* installed = nullptr;

void RunModal(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

Dialogs& CurrentDialogs()
{
    static QtDialogs qtDialogs;
    return installed ? *installed : qtDialogs;
}

void SetDialogs(Dialogs* dialogs)
{
    installed = dialogs;
}

QStringList QtDialogs::OpenFiles(QWidget* parent, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
}

std::optional<QString> QtDialogs::ChooseFolder(const QString& title)
{
    // The home folder: a Linux desktop is not always a folder one can save into.
    const QString start = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    const QString folder
        = QFileDialog::getExistingDirectory(nullptr, title, start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void QtDialogs::ResultBox(const QString& text)
{
    RunModal(QMessageBox::NoIcon, QString::fromLatin1(AppTitle), text);
}

void QtDialogs::ErrorBox(const QString& text)
{
    // Belongs to no window and blocks none: the caller waits, the main window stays usable.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ERROR"), text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    QApplication::beep();
    loop.exec();
}

void QtDialogs::ExceptionBox(const QString& text)
{
    RunModal(QMessageBox::Critical, QString::fromLatin1(AppTitle), text);
}
