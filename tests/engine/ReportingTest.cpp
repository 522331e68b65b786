// Engine results and the program's own failures as the user sees them.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/Reporting.h"
#include "state/AppState.h"
#include "support/fake_dialogs.h"
#include "ui/Dialogs.h"

namespace {

using cvetest::BoxKind;

TEST(ReportResultTest, ShowsTheEngineTextAfterErrorUnlessItIsSuccess)
{
    // Boxes that ReportResult opens are recorded in dialogs.boxes, with their kind and text.
    cvetest::FakeDialogs dialogs;
    // Codes outside the known set, such as 12345 and -1, all show "Unknown error.".
    const std::pair<EngineResult, const char*> cases[] = {
        {ENGINE_OK, nullptr},
        {ENGINE_ERR_FILE_LOAD, "Error:Error loading file."},
        {ENGINE_ERR_FILE_NOT_FOUND, "Error:File not found."},
        {ENGINE_ERR_FORMAT, "Error:Unsupported file or audio format."},
        {ENGINE_ERR_INVALID_HANDLE, "Error:An invalid object handle was used."},
        {ENGINE_ERR_MEMORY, "Error:Not enough memory or resources."},
        {12345, "Error:Unknown error."},
        {-1, "Error:Unknown error."},
    };
    for (const auto& [code, text] : cases) {
        dialogs.boxes.clear();
        ReportResult(code);
        if (!text) {
            // ENGINE_OK opens no box.
            EXPECT_TRUE(dialogs.boxes.empty()) << code;
            continue;
        }
        ASSERT_EQ(dialogs.boxes.size(), 1u) << code;
        EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Result);
        EXPECT_EQ(dialogs.boxes[0].text, text);
    }
}

TEST(ReportResultTest, ReportStoresTheCodeFirst)
{
    cvetest::FakeDialogs dialogs;
    State.LastResult = 0;
    EngineResult seen = -2;
    // Runs while the box is open, so it sees what was stored before the box appeared.
    dialogs.whileOpen = [&](const cvetest::ShownBox&) { seen = State.LastResult; };
    EXPECT_EQ(Report(ENGINE_ERR_FILE_NOT_FOUND), ENGINE_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(seen, ENGINE_ERR_FILE_NOT_FOUND) << "the box opens with the state already stored";
    Report(ENGINE_OK);
    EXPECT_EQ(State.LastResult, ENGINE_OK);
    // State is global, so it is reset for the tests that follow.
    State = AppState{};
}

TEST(ReportResultTest, NoBoxOpensInsideOneOfItsKind)
{
    cvetest::FakeDialogs dialogs;
    // While the first box is open, its loop runs code that reports again.
    dialogs.whileOpen = [](const cvetest::ShownBox& box) {
        if (box.kind != BoxKind::Result)
            return;
        // A second result box while one is open is dropped; the error box, of another kind, still
        // opens.
        ReportResult(ENGINE_ERR_INVALID_HANDLE);
        ShowErrorBox("Not Loaded file. Error code: 10.");
        EXPECT_TRUE(AnyBoxOpen());
    };
    ReportResult(ENGINE_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(dialogs.Texts(),
        (QStringList{"Error:File not found.", "Not Loaded file. Error code: 10."}));
    EXPECT_EQ(dialogs.boxes[1].kind, BoxKind::Error) << "another kind may open";
    EXPECT_FALSE(AnyBoxOpen());
    dialogs.whileOpen = nullptr;
    ReportResult(ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(dialogs.boxes.size(), 3u) << "once it is closed, the next one opens";
}

/// Calls `inspect` with the first visible message box once one is open, then presses OK.
void AnswerNextBox(std::function<void(QMessageBox*)> inspect)
{
    // Polls every 10 ms, because the box is modal and its loop runs inside ReportResult, not after
    // it.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                // Stopped before inspect runs, so the timer cannot fire again and answer the same
                // box twice.
                poll->stop();
                poll->deleteLater();
                inspect(box);
                // Clicking OK closes the box and ends its loop, so the reporting call returns and
                // seen can be checked.
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                return;
            }
        }
    });
    poll->start();
}

TEST(RealMessageBoxes, ResultBoxIsApplicationModalWithTitleAndNoIcon)
{
    bool seen = false;
    AnswerNextBox([&](QMessageBox* box) {
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Corvane Audio Extractor");
        EXPECT_EQ(box->text(), "Error:File not found.");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Ok));
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        // Wide enough for its caption beside the window manager's buttons.
        QFont caption = box->font();
        caption.setBold(true);
        // The caption is measured bold, and the box must be 100 pixels wider than it.
        EXPECT_GT(box->width(), QFontMetrics(caption).horizontalAdvance(box->windowTitle()) + 100);
    });
    ReportResult(ENGINE_ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(seen);
}

TEST(RealMessageBoxes, ErrorBoxBlocksNoWindow)
{
    // A visible window that a modal error box would block; the checks below show it is not
    // blocked.
    QWidget mainWindow;
    mainWindow.show();
    bool seen = false;
    AnswerNextBox([&](QMessageBox* box) {
        seen = true;
        EXPECT_EQ(box->windowTitle(), "ERROR");
        EXPECT_EQ(box->text(), "Not Loaded file. Error code: 10.");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(QGuiApplication::modalWindow());
    });
    ShowErrorBox(QString::fromLatin1(NotLoadedPlayMessage));
    EXPECT_TRUE(seen);
}

} // namespace
