// A fresh main window over a fresh program state for each test, with preset dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "playback/Playback.h"
#include "state/AppState.h"
#include "support/fake_dialogs.h"
#include "ui/MainForm.h"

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
