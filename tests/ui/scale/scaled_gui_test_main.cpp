// main() of the window tests at Qt's scale factor 2 on a 1024x768 screen: Qt's offscreen
// platform with a screen of that size, whatever display the tests run under.
#include <gtest/gtest.h>

#include <QTemporaryFile>

#include "ui/Application.h"

int main(int argc, char** argv)
{
    QTemporaryFile screens;
    if (!screens.open())
        return 1;
    screens.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024,
        "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    testing::InitGoogleTest(&argc, argv);
    CorvaneApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
