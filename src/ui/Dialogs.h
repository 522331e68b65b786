// Every dialog and message box the program shows goes through one seam, so tests can
// preset the answers and read what each box said.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// The open dialog for banks; several files may be chosen. Empty when cancelled.
    virtual QStringList OpenFiles(QWidget* parent, const QString& filter) = 0;
    /// The folder chooser, titled `title`, starting in `start` (the home folder when empty).
    /// Nothing when cancelled.
    virtual std::optional<QString> ChooseFolder(const QString& title, const QString& start) = 0;
    /// The "Error:" box of an engine result: application title, no icon, OK, modal to the
    /// whole application. Returns when it is closed.
    virtual void ResultBox(const QString& text) = 0;
    /// The program's own "ERROR" boxes: warning icon, OK, owned by no window, so the main
    /// window stays usable. Returns when it is closed.
    virtual void ErrorBox(const QString& text) = 0;
    /// The box for an exception no handler caught: application title, critical icon, OK.
    virtual void ExceptionBox(const QString& text) = 0;
    /// The account at the end of a save that did not go as asked: application title,
    /// information icon, OK, modal to the whole application.
    virtual void SummaryBox(const QString& text) = 0;
};

/// What the program uses now: Qt's own dialogs unless a test installed others.
Dialogs& CurrentDialogs();
/// Installs `dialogs` (not owned); nullptr goes back to Qt's dialogs.
void SetDialogs(Dialogs* dialogs);

/// The kinds of box the program shows.
enum class BoxKind { Result, Error, Exception, Summary };

/// Shows a box of `kind` through CurrentDialogs(), unless a box of that kind is open already
/// (a box whose own loop runs the code that reports again): then nothing is shown. Returns
/// whether the box was shown.
bool ShowBox(BoxKind kind, const QString& text);
/// True while any box of the program is open.
bool AnyBoxOpen();

/// Qt's real dialogs and message boxes.
class QtDialogs : public Dialogs {
public:
    QStringList OpenFiles(QWidget* parent, const QString& filter) override;
    std::optional<QString> ChooseFolder(const QString& title, const QString& start) override;
    void ResultBox(const QString& text) override;
    void ErrorBox(const QString& text) override;
    void ExceptionBox(const QString& text) override;
    void SummaryBox(const QString& text) override;
};
