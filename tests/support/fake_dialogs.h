// Preset answers for the program's dialogs, and a record of every box it showed.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "ui/FormSeam.h"

namespace cvetest {

using BoxKind = ::BoxKind;

struct ShownBox {
    BoxKind kind;
    QString text;
};

/// Installs itself for its lifetime. Boxes return at once unless `whileOpen` is set, which
/// runs as if the user waited with the box open (ticks and other events happen then).
class FakeDialogs : public Dialogs {
public:
    FakeDialogs() { SetDialogs(this); }
    ~FakeDialogs() override { SetDialogs(nullptr); }
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    std::deque<QStringList> openAnswers; ///< an empty list (or none left) cancels
    std::deque<std::optional<QString>> folderAnswers; ///< nothing (or none left) cancels
    std::vector<ShownBox> boxes;
    std::function<void(const ShownBox&)> whileOpen;
    int openDialogCalls = 0;
    QStringList folderTitles;
    QStringList folderStarts;
    int depth = 0; ///< boxes open right now
    int deepest = 0; ///< most boxes ever open at once

    QStringList OpenFiles(QWidget*, const QString& filter) override
    {
        ++openDialogCalls;
        lastFilter = filter;
        if (openAnswers.empty())
            return {};
        QStringList answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    std::optional<QString> ChooseFolder(const QString& title, const QString& start) override
    {
        folderTitles << title;
        folderStarts << start;
        return Next(folderAnswers);
    }
    /// The sound file chooser: answers from soundAnswers (none left: Cancel).
    std::optional<QString> OpenSoundFile(
        const QString& title, const QString& start, const QString&) override
    {
        soundTitles << title;
        soundStarts << start;
        return Next(soundAnswers);
    }
    /// The save dialog: answers from saveAnswers (none left: Cancel).
    std::optional<QString> SaveFileName(
        const QString& title, const QString& start, const QString&) override
    {
        saveTitles << title;
        saveStarts << start;
        return Next(saveAnswers);
    }
    std::deque<std::optional<QString>> soundAnswers;
    QStringList soundTitles;
    QStringList soundStarts;
    std::deque<std::optional<QString>> saveAnswers;
    QStringList saveTitles;
    QStringList saveStarts;

    void ResultBox(const QString& text) override { Show(BoxKind::Result, text); }
    void ErrorBox(const QString& text) override { Show(BoxKind::Error, text); }
    void ExceptionBox(const QString& text) override { Show(BoxKind::Exception, text); }
    void SummaryBox(const QString& text) override { Show(BoxKind::Summary, text); }
    /// The key dialog: answers from keyAnswers (none left: Cancel); what it was told is kept.
    KeyAnswer AskKey(const QString& file, const QString& text) override
    {
        keyAsks << file + QStringLiteral(": ") + text;
        if (keyAnswers.empty())
            return {};
        KeyAnswer answer = keyAnswers.front();
        keyAnswers.pop_front();
        return answer;
    }
    std::deque<KeyAnswer> keyAnswers;
    QStringList keyAsks;

    QStringList Texts() const
    {
        QStringList texts;
        for (const ShownBox& box : boxes)
            texts << box.text;
        return texts;
    }
    QStringList Texts(BoxKind kind) const
    {
        QStringList texts;
        for (const ShownBox& box : boxes)
            if (box.kind == kind)
                texts << box.text;
        return texts;
    }

    QString lastFilter;

private:
    static std::optional<QString> Next(std::deque<std::optional<QString>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Show(BoxKind kind, const QString& text)
    {
        boxes.push_back({kind, text});
        ++depth;
        deepest = std::max(deepest, depth);
        if (whileOpen)
            whileOpen(boxes.back());
        --depth;
    }
};

} // namespace cvetest
