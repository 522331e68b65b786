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
    /// The folder chooser, titled `title`. Nothing when cancelled.
    virtual std::optional<QString> ChooseFolder(const QString& title) = 0;
    /// The "Error:" box of an engine result: application title, no icon, OK, modal to the
    /// whole application. Returns when it is closed.
    virtual void ResultBox(const QString& text) = 0;
    /// The program's own "ERROR" boxes: warning icon, OK, owned by no window, so the main
    /// window stays usable. Returns when it is closed.
    virtual void ErrorBox(const QString& text) = 0;
    /// The box for an exception no handler caught: application title, critical icon, OK.
    virtual void ExceptionBox(const QString& text) = 0;
};

/// What the program uses now: Qt's own dialogs unless a test installed others.
Dialogs& CurrentDialogs();
/// Installs `dialogs` (not owned); nullptr goes back to Qt's dialogs.
void SetDialogs(Dialogs* dialogs);

/// Qt's real dialogs and message boxes.
class QtDialogs : public Dialogs {
public:
    QStringList OpenFiles(QWidget* parent, const QString& filter) override;
    std::optional<QString> ChooseFolder(const QString& title) override;
    void ResultBox(const QString& text) override;
    void ErrorBox(const QString& text) override;
    void ExceptionBox(const QString& text) override;
};
