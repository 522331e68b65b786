// main() of the widget tests: Qt's offscreen platform when there is no display, and the
// program's own application object, so exceptions are caught where the program catches them.
#include <gtest/gtest.h>

#include "ui/Application.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    CorvaneApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
