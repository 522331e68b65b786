// Qt's own dialogs and message boxes behind the program's dialog seam (ui/FormSeam.h).
#pragma once

#include "ui/FormSeam.h"

/// Qt's real dialogs and message boxes.
class QtDialogs : public Dialogs {
public:
    QStringList OpenFiles(QWidget* parent, const QString& filter) override;
    std::optional<QString> ChooseFolder(const QString& title, const QString& start) override;
    void ResultBox(const QString& text) override;
    void ErrorBox(const QString& text) override;
    void ExceptionBox(const QString& text) override;
    void SummaryBox(const QString& text) override;
    std::optional<QString> OpenSoundFile(
        const QString& title, const QString& start, const QString& filter) override;
    std::optional<QString> SaveFileName(
        const QString& title, const QString& start, const QString& filter) override;
    KeyAnswer AskKey(const QString& file, const QString& text) override;
};
