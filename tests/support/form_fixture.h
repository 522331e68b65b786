// A fresh main window over a fresh program state for each test, with preset dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include <QString>
#include <QStringList>

#include "playback/Playback.h"
#include "state/AppState.h"
#include "support/fake_dialogs.h"
#include "ui/MainForm.h"

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{' << texts.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString()
         << '}';
}

namespace cvetest {

class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        State = AppState{};
        form = std::make_unique<TMainForm>();
    }
    void TearDown() override
    {
        dialogs.whileOpen = nullptr;
        if (State.Playing)
            StopPlayback(false);
        form.reset();
        State = AppState{};
    }

    /// Opens `paths` through the Open command.
    void OpenFiles(const QStringList& paths)
    {
        dialogs.openAnswers.push_back(paths);
        form->OpenBtnClick();
    }

    FakeDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

} // namespace cvetest
