// The window's looks: texts that read in a light and a dark palette, a first size that fits
// the screen, visible focus on the lists, the File column as wide as its names.
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>

#include "support/form_fixture.h"
#include "ui/AudioGrid.h"
#include "ui/FocusFrame.h"
#include "ui/Looks.h"
#include "ui/ProgressGauge.h"
#include "ui/SubSoundPanel.h"

using cvetest::FormTest;

namespace {

// A dark palette as desktops set it: light texts on dark greys, a blue highlight.
QPalette DarkPalette()
{
    // The first argument sets the button colour and the second the window colour; every role the
    // tests read is then set again explicitly.
    QPalette dark(QColor(53, 53, 53), QColor(53, 53, 53));
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    return dark;
}

// The contrast of what is drawn in `area`: its commonest colour is the background, the
// colour farthest from it the text's.
double TextContrast(const QImage& image, const QRect& area)
{
    // Counts every pixel of the area, with both edges included.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    // The strict ">" keeps the first colour in QRgb order when two colours tie for the most
    // pixels.
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            background = colour;
        }
    // Starts at 1, the ratio of a colour with itself, so an area of one colour scores 1 and fails
    // the 4.5 check.
    double best = 1;
    for (const auto& entry : counts)
        best = std::max(best, ContrastRatio(QColor(entry.first), QColor(background)));
    return best;
}

TEST(ContrastTest, RatiosAndReadableColours)
{
    // 21 is the ratio of black to white, 1 the ratio of a colour with itself; swapping the
    // arguments gives the same value.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 0.01) << "either order";
    // A colour that reads stays; one that does not moves toward the fallback until it does.
    EXPECT_EQ(ReadableOn(Qt::blue, Qt::white, Qt::black), QColor(Qt::blue));
    const QColor onDark = ReadableOn(Qt::blue, QColor(53, 53, 53), Qt::white);
    EXPECT_GE(ContrastRatio(onDark, QColor(53, 53, 53)), 4.5);
    EXPECT_GT(onDark.blue(), onDark.red()) << "still a blue";
    // When no colour reads on the background, not even the fallback, the original colour comes
    // back unchanged.
    EXPECT_EQ(ReadableOn(Qt::gray, Qt::gray, Qt::gray), QColor(Qt::gray)) << "nothing reads";
}

// The window wants the top left (205, 153). The frame adds 4 + 4 to the width and 36 + 4 to the
// height. On 512x384 the height becomes 384 − 40 = 344 with the top at 36, and x is pulled back to
// 512 − 4 − 377 = 131. Below a panel at y 40 with 500 px of height, the height becomes 460 and the
// top 40 + 36 = 76. Left of a second screen, x moves to 1920 + 4. Too small an area keeps the
// minimum size, placed at the frame's offsets.
TEST(FirstGeometryTest, FitsTheAvailableArea)
{
    const QSize size(377, 488);
    const QSize minimum(377, 290);
    const QMargins frame(4, 36, 4, 4);
    struct Case {
        const char* name;
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {"room for the layout", {0, 0, 1920, 1080}, {205, 153, 377, 488}},
        {"1024x768 at scale factor 2", {0, 0, 512, 384}, {131, 36, 377, 344}},
        {"a panel above the area", {0, 40, 1024, 728}, {205, 153, 377, 488}},
        {"a short area below a panel", {0, 40, 1024, 500}, {205, 76, 377, 460}},
        {"a second screen to the right", {1920, 0, 1280, 1024}, {1920 + 4, 153, 377, 488}},
        {"too small even for the minimum", {0, 0, 300, 200}, {4, 36, 377, 290}},
    };
    for (const Case& c : cases) {
        const QRect placed = FirstGeometry({205, 153}, size, minimum, c.available, frame);
        EXPECT_EQ(placed, c.expected) << c.name;
        // 8 and 40 are the frame's added width and height; only an area that holds the minimum
        // with its frame must hold the placed window.
        if (c.available.width() >= minimum.width() + 8
            && c.available.height() >= minimum.height() + 40) {
            EXPECT_TRUE(c.available.contains(placed.marginsAdded(frame))) << c.name;
        }
    }
}

TEST_F(FormTest, FirstSizeFitsTheScreen)
{
    const QRect available = form->screen()->availableGeometry();
    const QRect framed = form->geometry().marginsAdded(AssumedFrame(36));
    EXPECT_TRUE(available.contains(framed))
        << "on a screen of " << available.width() << "x" << available.height();
}

// At the size a 1024x768 screen gives at scale factor 2, every button is there, whole, and
// the table and the sub-sound list keep some rows.
TEST_F(FormTest, SmallScreenKeepsEveryControl)
{
    // Per the second case above, this is 377x344, the shortest height the layout is given.
    const QRect placed = FirstGeometry(
        form->pos(), {377, 488}, form->minimumSize(), QRect(0, 0, 512, 384), AssumedFrame(36));
    form->resize(placed.size());
    ASSERT_EQ(form->size(), placed.size());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect window = form->rect();
    const auto place = [&](const QWidget* control) {
        return QRect(control->mapTo(form.get(), QPoint(0, 0)), control->size());
    };
    const QWidget* controls[] = {form->PlayBtn, form->StopBtn, form->Volume, form->ProgPlay,
        form->OpenBtn, form->SaveBtn, form->SaveAllBtn, form->CpuLbl, form->UrlLbl};
    for (const QWidget* control : controls) {
        EXPECT_TRUE(window.contains(place(control))) << control->metaObject()->className();
        EXPECT_TRUE(control->isVisible());
    }
    // Together, the two group boxes bound the row of buttons that the sub-sound panel must stay
    // clear of.
    const QRect boxes = place(form->PlaybackMenuGB).united(place(form->FileMenuGB));
    EXPECT_FALSE(place(form->SubSounds).intersects(boxes));
    EXPECT_FALSE(place(form->AudioList).intersects(place(form->SubSounds)));
    EXPECT_GE(form->AudioList->viewport()->height(), 2 * 18) << "two rows of the table";
    EXPECT_GE(form->SubSoundList->viewport()->height(), 2 * 18) << "two sub-sounds";
}

// Each text drawn where the user reads it, in a light and a dark palette, read off the window
// as drawn.
struct PaletteCase {
    const char* name;
    bool dark;
    // When set, the dark palette is applied only after the window is shown and exposed, which
    // tests that the form reacts to a palette change.
    bool changedWhileOpen; ///< the palette changes after the window was made
};

class PaletteTest : public ::testing::TestWithParam<PaletteCase> {
protected:
    void SetUp() override
    {
        // State is shared by all forms, so it is reset before the form is made and again after it
        // is gone.
        State = AppState{};
        before_ = QApplication::palette();
        // Set before the form is constructed, so the form starts out with the dark colours.
        if (GetParam().dark && !GetParam().changedWhileOpen)
            QApplication::setPalette(DarkPalette());
        form = std::make_unique<TMainForm>();
    }
    void TearDown() override
    {
        // The form is destroyed before the palette is restored, so it never repaints with the
        // palette of another case.
        form.reset();
        QApplication::setPalette(before_);
        State = AppState{};
    }

    cvetest::FakeDialogs dialogs;
    std::unique_ptr<TMainForm> form;

private:
    QPalette before_;
};

TEST_P(PaletteTest, EveryTextReadsOnItsBackground)
{
    form->AddFiles({"/banks/first.fsb", "/banks/second_bank.fsb"});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    if (GetParam().dark && GetParam().changedWhileOpen)
        QApplication::setPalette(DarkPalette());
    // Lets the palette change and the repaint go through before the window is grabbed.
    QCoreApplication::processEvents();
    const QImage image = form->grab().toImage();
    // Maps a rectangle from a widget's coordinates into the form's, which are the coordinates of
    // the grabbed image.
    const auto area = [&](QWidget* widget, QRect rect) {
        return QRect(widget->mapTo(form.get(), rect.topLeft()), rect.size());
    };
    // The header section is inset by 3 px on every side, so its border lines do not count as text
    // colours.
    const auto section = [&](QHeaderView* header, int column) {
        return area(header,
            QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                header->height())
                .adjusted(3, 3, -3, -3));
    };
    QAbstractItemView* table = form->AudioList;
    // Model row 1 is second_bank.fsb.
    const QRect secondRow = table->visualRect(table->model()->index(1, FileColumn));
    const std::pair<const char*, QRect> texts[] = {
        {"table header", section(form->AudioList->horizontalHeader(), FileColumn)},
        {"sub-sound list header", section(form->SubSoundList->header(), SubNameColumn)},
        {"time over the gauge", area(form->TimeLbl, form->TimeLbl->rect())},
        {"CPU text", area(form->CpuLbl, form->CpuLbl->rect())},
        {"site link", area(form->UrlLbl, form->UrlLbl->rect())},
        {"file name in the table", area(table->viewport(), secondRow.adjusted(1, 1, -1, -1))},
        {"sub-sound caption", area(form->SubSoundLbl, form->SubSoundLbl->rect())},
    };
    for (const auto& [what, rect] : texts) {
        ASSERT_TRUE(image.rect().contains(rect)) << what;
        EXPECT_GE(TextContrast(image, rect), 4.5) << what << " in the " << GetParam().name;
    }
}

std::string PaletteCaseName(const ::testing::TestParamInfo<PaletteCase>& param)
{
    const char* suffixes[] = {"Light", "Dark", "DarkWhileOpen"};
    // Chosen by position, so the names must follow the order of the three values below.
    return suffixes[param.index];
}

INSTANTIATE_TEST_SUITE_P(Palettes, PaletteTest,
    ::testing::Values(PaletteCase{"light palette", false, false},
        PaletteCase{"dark palette", true, false},
        PaletteCase{"dark palette set while the window is open", true, true}),
    PaletteCaseName);

// The gauge is half filled: x 0 lies on the frame, drawn in Text; x 40 is in the filled half,
// drawn in Highlight; x 120 is in the empty half, drawn in Base.
TEST(GaugeColoursTest, FrameInsideAndFillFromThePalette)
{
    ProgressGauge gauge;
    gauge.setPalette(DarkPalette());
    gauge.resize(161, 18);
    gauge.SetMaxValue(100);
    gauge.SetProgress(50);
    const QImage image = gauge.grab().toImage();
    const QPalette dark = DarkPalette();
    EXPECT_EQ(image.pixelColor(0, 9), dark.color(QPalette::Text));
    EXPECT_EQ(image.pixelColor(40, 9), dark.color(QPalette::Highlight));
    EXPECT_EQ(image.pixelColor(120, 9), dark.color(QPalette::Base));
}

// Tab to a list shows a frame around it in the highlight colour; the list it left loses it.
TEST_F(FormTest, FocusOnAListShows)
{
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const QColor highlight = form->palette().color(QPalette::Active, QPalette::Highlight);
    // Samples the left edge at half height and the top edge one pixel down; both must be in the
    // highlight colour for the view to count as framed.
    const auto framed = [&](QAbstractScrollArea* view) {
        const QImage image = form->grab().toImage();
        const QPoint left = view->mapTo(form.get(), QPoint(0, view->height() / 2));
        const QPoint top = view->mapTo(form.get(), QPoint(view->width() / 2, 1));
        return image.pixelColor(left) == highlight && image.pixelColor(top) == highlight;
    };
    form->AudioList->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(framed(form->AudioList));
    EXPECT_FALSE(framed(form->SubSoundList));

    // Tab from the table, through the sub-sound list's row of controls and its filter.
    for (int tabs = 0; tabs < 6 && QApplication::focusWidget() != form->SubSoundList; ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), form->SubSoundList);
    EXPECT_TRUE(framed(form->SubSoundList));
    EXPECT_FALSE(framed(form->AudioList));
}

class FileColumnTest : public FormTest {
protected:
    int NameWidth(const QString& name) const
    {
        // The text and the margins the cell draws around it.
        return form->AudioList->fontMetrics().horizontalAdvance(name) + 6;
    }
};

TEST_F(FileColumnTest, GrowsToItsNamesAndLeavesStatusItsRoom)
{
    AudioGrid* grid = form->AudioList;
    // Status gets whatever the header's full length leaves after the File and Name columns.
    const auto statusWidth = [&] {
        QCoreApplication::processEvents(); // the scroll bars follow the rows after a moment
        return grid->horizontalHeader()->length() - grid->columnWidth(FileColumn)
            - grid->columnWidth(NameColumn);
    };
    const int encrypted = NameWidth("Encrypted");
    // Before any bank is added, the columns keep the widths the layout gives them.
    EXPECT_EQ(grid->columnWidth(FileColumn), 147) << "the layout's width while names fit";
    EXPECT_EQ(grid->columnWidth(NameColumn), 149);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    const QString longer = QStringLiteral("Weapons_Desktop_Build.fsb");
    form->AddFiles({"/banks/" + longer, "/banks/short.fsb"});
    // "Encrypted" is the status text whose width the Status column must keep.
    form->SetCellText(StatusColumn, 2, "Encrypted");
    EXPECT_GE(grid->columnWidth(FileColumn), NameWidth(longer));
    EXPECT_GE(statusWidth(), encrypted);
    EXPECT_EQ(grid->horizontalHeader()->length(), grid->RoomForColumns()) << "no scrolling";

    // A sub-sound's name written later is shown whole where there is room for it.
    form->resize(700, form->height());
    const QString sound = QStringLiteral("Music_Level_Three_Boss_Loop");
    form->SetCellText(NameColumn, 1, sound);
    EXPECT_GE(grid->columnWidth(NameColumn), NameWidth(sound));
    EXPECT_GE(grid->columnWidth(FileColumn), NameWidth(longer));
    form->resize(377, form->height());

    // A name longer than the table is wide takes what is left, and Status keeps its room.
    form->AddFiles({"/banks/" + QString(120, QLatin1Char('n')) + ".fsb"});
    EXPECT_GT(grid->columnWidth(FileColumn), NameWidth(longer));
    EXPECT_GE(statusWidth(), encrypted);
    EXPECT_LE(grid->horizontalHeader()->length(), grid->RoomForColumns());

    // Removing the long name gives the room back.
    grid->SetCurrentRowQuietly(2);
    grid->HighlightCurrentRow();
    form->DeleteSelectedRows();
    ASSERT_EQ(form->RowCount(), 3);
    EXPECT_GE(grid->columnWidth(FileColumn), NameWidth(longer));
    // A width within 40 px of the longer name's needs shows that the column shrank back.
    EXPECT_LT(grid->columnWidth(FileColumn), NameWidth(longer) + 40);
}

TEST_F(FileColumnTest, AWidthTheUserDraggedStays)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QHeaderView* header = form->AudioList->horizontalHeader();
    // The right border of the File section, still 147 px wide, dragged 40 px to the left.
    const QPoint border(header->sectionViewportPosition(FileColumn) + 147 - 1, 9);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, border);
    QTest::mouseMove(header->viewport(), border - QPoint(40, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, border - QPoint(40, 0));
    const int dragged = form->AudioList->columnWidth(FileColumn);
    ASSERT_LT(dragged, 147);
    form->AddFiles({"/banks/Weapons_Desktop_Build_Second_Copy.fsb"});
    // Adding a longer name afterwards leaves a width set by the user as it is.
    EXPECT_EQ(form->AudioList->columnWidth(FileColumn), dragged);
}

} // namespace
