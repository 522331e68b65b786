// The window at scale factor 2 on a 1024x768 screen: it fits, and Play, Open and Save show.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "state/AppState.h"
#include "support/fake_dialogs.h"
#include "ui/Looks.h"
#include "ui/MainForm.h"

namespace {

TEST(ScaleFactorTest, TheWindowFitsAndItsButtonsShow)
{
    // State is reset at the start and the end so other tests neither affect this window nor see
    // its state.
    State = AppState{};
    cvetest::FakeDialogs dialogs;
    TMainForm form;
    ASSERT_EQ(form.devicePixelRatio(), 2.0) << "the scale factor is in effect";
    const QRect available = form.screen()->availableGeometry();
    // At scale factor 2 the 1024x768 screen measures 512x384 in the window's device-independent
    // pixels.
    ASSERT_EQ(available.size(), QSize(512, 384)) << "the screen, in the window's pixels";
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // AssumedFrame(36) adds margins to the client area before the check, so the frame must fit on
    // the screen as well.
    EXPECT_TRUE(available.contains(form.geometry().marginsAdded(AssumedFrame(36))))
        << "frame included; the window is " << form.width() << "x" << form.height();
    const QRect window = form.rect();
    // Each button must lie within the window's client area and, moved by the window's top-left
    // corner into screen coordinates, within the available screen area.
    for (QWidget* button :
        {form.PlayBtn, form.StopBtn, form.OpenBtn, form.SaveBtn, form.SaveAllBtn}) {
        const QRect place(button->mapTo(&form, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window.contains(place)) << button->toolTip().toStdString();
        EXPECT_TRUE(available.contains(place.translated(form.geometry().topLeft())))
            << button->toolTip().toStdString();
    }
    State = AppState{};
}

} // namespace
