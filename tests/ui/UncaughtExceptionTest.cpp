// An exception that escapes a handler is shown in one box and the program goes on.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include "support/fake_dialogs.h"
#include "ui/Application.h"

namespace {

using cvetest::BoxKind;

// A full stop is added only when the last character sorts after '.': ')', '!', ' ', '-' and '.'
// itself get none, while '/', digits and letters do; an empty message stays empty.
TEST(ExceptionBoxTextTest, AddsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    const std::pair<QString, QString> cases[] = {
        {"Access denied", "Access denied."},
        {"Disk full.", "Disk full."},
        {"code 7", "code 7."},
        {"List index out of bounds (-1)", "List index out of bounds (-1)"},
        {"Stop!", "Stop!"},
        {"trailing blank ", "trailing blank "},
        {"a-", "a-"},
        {"folder/", "folder/."},
        {"", ""},
        {QString::fromUtf8("caf\u00e9"), QString::fromUtf8("caf\u00e9.")},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ExceptionBoxText(message), shown) << message.toStdString();
}

class Throwing : public QObject {
public:
    // Throws on QEvent::User, so the exception leaves event delivery itself rather than a slot.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Cannot create file \"/x/y\". Permission denied");
        return QObject::event(event);
    }
};

TEST(UncaughtException, EscapingAHandlerShowsTheBoxAndGoesOn)
{
    cvetest::FakeDialogs dialogs;
    Throwing receiver;
    QEvent event(QEvent::User);
    // sendEvent delivers at once, so the box is recorded before it returns; the message ends in
    // 'd' and so gets a full stop.
    QCoreApplication::sendEvent(&receiver, &event);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Exception);
    EXPECT_EQ(dialogs.boxes[0].text, "Cannot create file \"/x/y\". Permission denied.");

    // Also from a timer, and the event loop keeps running afterwards.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // Only the first tick throws; qWaitFor keeps the event loop running until three ticks or 2000
    // ms, so reaching three ticks shows the loop outlived the exception.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 1)
            throw std::out_of_range("List index out of bounds (-1)");
    });
    timer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    // The message ends in ')', so no full stop is added.
    EXPECT_EQ(dialogs.boxes[1].text, "List index out of bounds (-1)");
}

} // namespace
