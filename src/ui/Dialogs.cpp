/*
 * Qt's dialogs behind the Dialogs seam, and the bookkeeping around the program's boxes.
 * CurrentDialogs gives a test's installed Dialogs or a static QtDialogs. ShowBox passes each
 * BoxKind to the matching method and keeps a count of open boxes per kind in openBoxes, so a
 * report made from inside an open box's own event loop shows no second box of that kind. The
 * message boxes share Prepare: OK as default and escape button, and a width that fits the caption.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "engine/Reporting.h"

namespace {

// Set by SetDialogs and not owned; nullptr means the built-in QtDialogs.
Dialogs* installed = nullptr;
// One open count per BoxKind, indexed by the enum's value: Result, Error, Exception, Summary.
int openBoxes[4] = {};
// Up to this many lines, an account is an ordinary message box.
constexpr int SummaryLinesInBox = 8;

// Room for the caption, which the window manager draws beside its buttons: a short text
// would otherwise give a box too narrow for its own title.
void FitCaption(QMessageBox& box)
{
    QFont captionFont = box.font();
    captionFont.setBold(true);
    // The caption's width in bold plus 120 pixels. The spacer takes a new bottom row spanning
    // every column, widening the box without moving its contents; a layout that is no grid gets
    // nothing.
    const int width = QFontMetrics(captionFont).horizontalAdvance(box.windowTitle()) + 120;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

void Prepare(QMessageBox& box)
{
    // Enter and Escape both close the box with OK.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    FitCaption(box);
}

void RunModal(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    Prepare(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

Dialogs& CurrentDialogs()
{
    // Built on the first call and kept for the rest of the run.
    static QtDialogs qtDialogs;
    return installed ? *installed : qtDialogs;
}

void SetDialogs(Dialogs* dialogs)
{
    installed = dialogs;
}

bool ShowBox(BoxKind kind, const QString& text)
{
    int& open = openBoxes[static_cast<int>(kind)];
    // A report of a kind already showing is dropped and returns false; other kinds can still show.
    if (open > 0)
        return false;
    ++open;
    // The destructor lowers the count however the box method returns, exceptions included, so the
    // kind is never left blocked.
    struct Close {
        int& open;
        ~Close() { --open; }
    } close{open};
    Dialogs& dialogs = CurrentDialogs();
    switch (kind) {
    case BoxKind::Result:
        dialogs.ResultBox(text);
        break;
    case BoxKind::Error:
        dialogs.ErrorBox(text);
        break;
    case BoxKind::Exception:
        dialogs.ExceptionBox(text);
        break;
    case BoxKind::Summary:
        dialogs.SummaryBox(text);
        break;
    }
    return true;
}

bool AnyBoxOpen()
{
    for (const int open : openBoxes)
        if (open > 0)
            return true;
    return false;
}

QStringList QtDialogs::OpenFiles(QWidget* parent, const QString& filter)
{
    // Empty caption and folder leave both to Qt's defaults.
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
}

std::optional<QString> QtDialogs::ChooseFolder(const QString& title, const QString& start)
{
    // The home folder: a Linux desktop is not always a folder one can save into.
    const QString from
        = start.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation) : start;
    const QString folder
        = QFileDialog::getExistingDirectory(nullptr, title, from, QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string, turned into nothing here.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtDialogs::OpenSoundFile(
    const QString& title, const QString& start, const QString& filter)
{
    const QString from
        = start.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation) : start;
    const QString file = QFileDialog::getOpenFileName(nullptr, title, from, filter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> QtDialogs::SaveFileName(
    const QString& title, const QString& start, const QString& filter)
{
    // `start` is passed as given, with no home-folder fallback as in the other dialogs.
    const QString file = QFileDialog::getSaveFileName(nullptr, title, start, filter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

void QtDialogs::ResultBox(const QString& text)
{
    RunModal(QMessageBox::NoIcon, QString::fromLatin1(AppTitle), text);
}

void QtDialogs::ErrorBox(const QString& text)
{
    // Belongs to no window and blocks none: the caller waits, the main window stays usable.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ERROR"), text, QMessageBox::Ok);
    Prepare(box);
    // NonModal blocks no window; the local loop quits on finished, so the call still waits for the
    // box to close.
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

void QtDialogs::SummaryBox(const QString& text)
{
    // A long account (a line for each bank that failed) scrolls: its first line in the box,
    // every line in a read-only text below it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Eight lines or fewer give an ordinary box; nine give the first line in a label and the other
    // eight in the text. A trailing newline counts as one more, empty line.
    if (lines.size() <= SummaryLinesInBox) {
        RunModal(QMessageBox::Information, QString::fromLatin1(AppTitle), text);
        return;
    }
    QDialog box;
    box.setWindowTitle(QString::fromLatin1(AppTitle));
    box.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&box);
    auto* first = new QLabel(lines.first(), &box);
    first->setWordWrap(true);
    layout->addWidget(first);
    auto* rest = new QPlainTextEdit(lines.mid(1).join(QLatin1Char('\n')), &box);
    rest->setReadOnly(true);
    // Lines are never wrapped; the minimum size leaves room to read several of them.
    rest->setLineWrapMode(QPlainTextEdit::NoWrap);
    rest->setMinimumSize(520, 260);
    layout->addWidget(rest, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    // With OK focused, Enter closes the dialog.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    box.exec();
}

KeyAnswer QtDialogs::AskKey(const QString& file, const QString& text)
{
    // Parented to the active window, which may be none.
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Key of %1").arg(file));
    auto* layout = new QVBoxLayout(&dialog);
    auto* why
        = new QLabel(QStringLiteral("%1\n\nThe key of %2, as the game gives it:").arg(text, file));
    why->setWordWrap(true);
    layout->addWidget(why);
    auto* field = new QLineEdit(&dialog);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* find
        = buttons->addButton(QStringLiteral("Find in game folder…"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    // Starts as Cancel; each button's lambda sets the choice before accepting.
    KeyAnswer answer;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        answer.choice = KeyAnswer::Key;
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(find, &QPushButton::clicked, &dialog, [&] {
        answer.choice = KeyAnswer::FindInFolder;
        dialog.accept();
    });
    // Cancel, Escape or closing the window all give a default KeyAnswer, whose choice is Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (answer.choice == KeyAnswer::Key)
        answer.key = field->text().toStdString();
    return answer;
}
