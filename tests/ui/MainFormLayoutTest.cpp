// The window as it comes up: texts, positions, sizes and settings of every control.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "support/form_fixture.h"
#include "ui/AudioGrid.h"
#include "ui/ProgressGauge.h"
#include "ui/SubSoundPanel.h"

using cvetest::FormTest;

namespace {

using LayoutTest = FormTest;

// The first size: the layout's 377 x 305 with the sub-sound list between table and groups.
constexpr int SubSoundArea = 227;

TEST_F(LayoutTest, WindowIsResizableWithCaptionAndIcon)
{
    EXPECT_EQ(form->windowTitle(), "Corvane Audio Extractor by Tolvik");
    EXPECT_EQ(QApplication::applicationName(), "Corvane Audio Extractor");
    // The expected size adds SubSoundArea to the layout's 305, so the start height is 305 + 227 =
    // 532 pixels.
    EXPECT_EQ(form->pos(), QPoint(205, 153));
    EXPECT_EQ(form->size(), QSize(377, 305 + SubSoundArea)) << "where the screen has room";
    // Smaller screens (or scale factors) get less height, never less width than the boxes need.
    EXPECT_EQ(form->minimumWidth(), form->width());
    EXPECT_LT(form->minimumHeight(), form->height());
    // A maximum width above 4000 leaves the window free to widen when maximized, while the minimum
    // width keeps it from narrowing.
    EXPECT_GT(form->maximumWidth(), 4000);
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    // Masking with Qt::WindowType_Mask keeps only the window type bits, so a window made as
    // Qt::Tool fails here whatever other hints it has.
    EXPECT_NE(flags & Qt::WindowType_Mask, Qt::Tool) << "a main window keeps its task bar entry";
    // The icon is an SVG; Qt draws it only with its SVG plugin (Debian: libqt6svg6).
    if (QImageReader::supportedImageFormats().contains("svg")) {
        // A null 16x16 pixmap would mean the icon could not be rendered at all, so this is checked
        // only where the reader lists the svg format.
        EXPECT_FALSE(form->windowIcon().pixmap(16, 16).isNull());
    }
}

// Each listed control must have the stated parent and exact geometry; geometry() is in parent
// coordinates, so buttons inside a group box are measured from that box's corner.
TEST_F(LayoutTest, ControlsSitWhereTheLayoutPutsThem)
{
    // The name is streamed with every failed check so the report says which control is out of
    // place.
    struct Placed {
        const char* name;
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
    };
    // Controls below the table and sub-sound list are shifted down by SubSoundArea, for example
    // both group boxes start at y = 224 + 227 = 451.
    const Placed placed[] = {
        {"AudioList", form->AudioList, form.get(), {8, 8, 361, 209}},
        {"FileMenuGB", form->FileMenuGB, form.get(), {192, 224 + SubSoundArea, 177, 49}},
        {"OpenBtn", form->OpenBtn, form->FileMenuGB, {8, 16, 49, 25}},
        {"SaveBtn", form->SaveBtn, form->FileMenuGB, {64, 16, 49, 25}},
        {"SaveAllBtn", form->SaveAllBtn, form->FileMenuGB, {118, 16, 51, 25}},
        {"PlaybackMenuGB", form->PlaybackMenuGB, form.get(), {8, 224 + SubSoundArea, 177, 73}},
        {"PlayBtn", form->PlayBtn, form->PlaybackMenuGB, {8, 16, 33, 25}},
        {"StopBtn", form->StopBtn, form->PlaybackMenuGB, {45, 16, 33, 25}},
        {"LoopBtn", form->LoopBtn, form->PlaybackMenuGB, {82, 16, 33, 25}},
        {"Volume", form->Volume, form->PlaybackMenuGB, {119, 17, 50, 25}},
        {"ProgPlay", form->ProgPlay, form->PlaybackMenuGB, {8, 48, 161, 18}},
        {"CopyrateLbl", form->CopyrateLbl, form.get(), {193, 282 + SubSoundArea, 15, 13}},
        {"UrlLbl", form->UrlLbl, form.get(), {296, 282 + SubSoundArea, 69, 13}},
    };
    for (const Placed& p : placed) {
        EXPECT_EQ(p.widget->parentWidget(), p.parent) << p.name;
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.name;
    }

    // The two labels keep their place but may grow where this system's font is wider.
    const QRect cpu = form->CpuLbl->geometry();
    // Only the top-left corner and height are fixed; the width may be 88 or more, as long as its
    // last pixel column (right() is x + width - 1) stays left of UrlLbl.
    EXPECT_EQ(cpu.topLeft(), QPoint(192, 282 + SubSoundArea));
    EXPECT_EQ(cpu.height(), 13);
    EXPECT_GE(cpu.width(), 88);
    EXPECT_LT(cpu.right(), form->UrlLbl->x());
    const QRect time = form->TimeLbl->geometry();
    EXPECT_EQ(form->TimeLbl->parentWidget(), form->PlaybackMenuGB);
    EXPECT_EQ(time.y(), 50);
    EXPECT_EQ(time.height(), 13);
    // TimeLbl and ProgPlay share PlaybackMenuGB as parent, so both rectangles are in the same
    // coordinates and the label must lie wholly inside the gauge.
    EXPECT_TRUE(form->ProgPlay->geometry().contains(time)) << "the time is drawn over the gauge";
    EXPECT_GE(time.width(), 118);
    // The label must be at least as wide as its current text in its own font, so the time never
    // gets clipped.
    EXPECT_GE(time.width(), form->TimeLbl->fontMetrics().horizontalAdvance(form->TimeLbl->text()));
}

TEST_F(LayoutTest, TextsHintsAndSettings)
{
    EXPECT_EQ(form->FileMenuGB->title(), "File Menu");
    EXPECT_EQ(form->PlaybackMenuGB->title(), "Playback Menu");
    // Each entry pairs a button with its expected text and tooltip; Play and Stop have empty text
    // and must show icons instead, checked just below.
    const std::pair<QPushButton*, std::pair<QString, QString>> buttons[] = {
        {form->OpenBtn, {"Open", "Open File"}},
        {form->SaveBtn, {"Save", "Save File"}},
        {form->SaveAllBtn, {"Save All", "Save All File's"}},
        {form->PlayBtn, {"", "Play"}},
        {form->StopBtn, {"", "Stop"}},
    };
    for (const auto& [button, texts] : buttons) {
        EXPECT_EQ(button->text(), texts.first);
        EXPECT_EQ(button->toolTip(), texts.second);
    }
    EXPECT_FALSE(form->PlayBtn->icon().isNull());
    EXPECT_FALSE(form->StopBtn->icon().isNull());
    EXPECT_EQ(form->Volume->toolTip(), "Volume");
    EXPECT_EQ(form->ProgPlay->toolTip(), "Progress");
    EXPECT_EQ(form->TimeLbl->toolTip(), "Time");

    // These are the texts before anything is opened or played.
    EXPECT_EQ(form->TimeLbl->text(), "Time: 00:00:00/00:00:00");
    EXPECT_EQ(form->CpuLbl->text(), "CPU Usage: 0.0% ");
    EXPECT_EQ(form->CopyrateLbl->text(), "     ");
    // A link: underlined as links are, reachable by keyboard.
    EXPECT_TRUE(form->UrlLbl->text().contains(QString::fromLatin1(SiteName)));
    // The text must be a rich-text anchor, which the label shows as a link rather than as plain
    // text.
    EXPECT_TRUE(form->UrlLbl->text().startsWith("<a href="));
    // Keyboard link access plus Tab focus let the link be reached with Tab and opened with Enter.
    EXPECT_TRUE(form->UrlLbl->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
    EXPECT_TRUE(form->UrlLbl->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(form->UrlLbl->palette().color(QPalette::WindowText), QColor(Qt::blue));

    EXPECT_EQ(form->Volume->orientation(), Qt::Horizontal);
    // The slider runs from 0 to 100 and starts at full volume; arrow keys move it by 1 and page
    // keys by 2.
    EXPECT_EQ(form->Volume->minimum(), 0);
    EXPECT_EQ(form->Volume->maximum(), 100);
    EXPECT_EQ(form->Volume->value(), 100);
    EXPECT_EQ(form->Volume->singleStep(), 1);
    EXPECT_EQ(form->Volume->pageStep(), 2);
    EXPECT_EQ(form->Volume->tickPosition(), QSlider::NoTicks);

    EXPECT_EQ(form->ProgPlay->Progress(), 0);
    // The timer is set to tick every 50 ms once it is started, but it is idle at start-up.
    EXPECT_EQ(form->PlayTimer->interval(), 50);
    EXPECT_FALSE(form->PlayTimer->isActive());
}

TEST_F(LayoutTest, TableHasHeaderAndNineteenEmptyRows)
{
    AudioGrid* grid = form->AudioList;
    // RowCount counts the header as row 0, so 19 grid rows make 20 table rows; CellText takes the
    // column first and reads the header labels at row 0.
    EXPECT_EQ(form->RowCount(), 20);
    EXPECT_EQ(grid->rowCount(), 19);
    ASSERT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(form->CellText(0, 0), "File");
    EXPECT_EQ(form->CellText(1, 0), "Name");
    EXPECT_EQ(form->CellText(2, 0), "Status");
    // The first two columns have fixed widths; the third gets at least what is left of the
    // 361-pixel table.
    EXPECT_EQ(grid->columnWidth(0), 147);
    EXPECT_EQ(grid->columnWidth(1), 149);
    EXPECT_GE(grid->columnWidth(2), 44) << "the last column takes the room left";
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
        // Rows 1 to 19 start empty in every column.
        for (int row = 1; row < form->RowCount(); ++row)
            EXPECT_EQ(form->CellText(column, row), "");
    }
    // Data rows and the header are both 18 pixels high.
    EXPECT_EQ(grid->rowHeight(0), 18);
    EXPECT_EQ(grid->horizontalHeader()->height(), 18);
    EXPECT_TRUE(grid->verticalHeader()->isHidden());
    // A click selects a whole row, Shift or Ctrl extends the selection, and no action puts a cell
    // into editing.
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(LayoutTest, StartStateRowOneHighlightedButNothingSelected)
{
    // SelectedRow 0 means no selection event has run yet, even though grid row 0 (table row 1) is
    // current and highlighted.
    EXPECT_EQ(State.SelectedRow, 0);
    EXPECT_EQ(form->CurrentRow(), 1);
    EXPECT_TRUE(form->AudioList->selectionModel()->isRowSelected(0, {}));
    EXPECT_FALSE(State.Playing);
    // The file list already exists at start-up but holds no files.
    ASSERT_NE(State.FileList, nullptr);
    EXPECT_EQ(State.FileList->Count(), 0);
}

TEST_F(LayoutTest, TabGoesInReadingOrder)
{
    // Every control Tab reaches, once, starting at the table.
    std::vector<QWidget*> chain;
    QWidget* widget = form->AudioList;
    // Walks nextInFocusChain from the table until it wraps back to it, keeping only widgets that
    // take Tab focus and are visible in the form; the 100 limit ends the walk if the chain never
    // returns.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(form.get()))
            chain.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != form->AudioList && chain.size() < 100);
    const std::vector<QWidget*> expected{form->AudioList, form->SubSoundFormatBox,
        form->SaveSubSoundsBtn, form->SubSounds->Filter, form->ReplaceBtn, form->SaveBankAsBtn,
        form->SubSoundList, form->PlayBtn, form->StopBtn, form->LoopBtn, form->Volume,
        form->OpenBtn, form->SaveBtn, form->SaveAllBtn, form->UrlLbl};
    // Only the first expected.size() entries are compared, so further controls may follow them in
    // the chain.
    ASSERT_GE(chain.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), chain.begin()))
        << "table, sub-sound list, then the group boxes left to right";

    // Whatever else lies in the chain: each next control starts a line further down, or lies
    // to the right on the same line.
    form->show();
    // The window must be shown and exposed before mapTo gives the positions the layout settled on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Maps a control's own rectangle into form coordinates, so controls in different group boxes
    // can be compared.
    const auto place = [&](QWidget* control) {
        return QRect(control->mapTo(form.get(), QPoint(0, 0)), control->size());
    };
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const QRect a = place(chain[i - 1]);
        const QRect b = place(chain[i]);
        // Two controls count as on one line when they overlap vertically by at least half the
        // shorter height: tops 16 and 17 with height 25 give bottoms 40 and 41, overlap 40 - 17 =
        // 23, and 46 >= 25.
        const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        const bool sameLine = overlap * 2 >= std::min(a.height(), b.height());
        EXPECT_TRUE(sameLine ? b.left() > a.left() : b.top() > a.top())
            << chain[i - 1]->metaObject()->className() << " then "
            << chain[i]->metaObject()->className() << " at " << i;
    }
}

// Builds its own window outside the fixture with ENGINE_ERR_FILE_NOT_FOUND stored as the last
// result; if the volume handler ran while the window comes up, a box would be recorded.
TEST(LayoutStartup, VolumeHandlerDoesNotRunAtStartUp)
{
    // A stored failure would be shown again by the volume handler.
    cvetest::FakeDialogs dialogs;
    // State is reset before and after, so the stored failure reaches neither this window's
    // start-up from earlier tests nor later tests.
    State = AppState{};
    State.LastResult = ENGINE_ERR_FILE_NOT_FOUND;
    TMainForm window;
    window.show();
    // processEvents runs the events queued by show() before the recorded boxes are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.boxes.empty());
    State = AppState{};
}

// PercentDone is the truncated whole percent and FillWidth is taken from that percent: for max 3
// and progress 2, 2/3 gives 66 and the fill is 66 * 160 / 100 = 105, not 106; max 0 gives 0 with
// no division.
TEST(ProgressGaugeTest, FillFollowsWholePercentOfTheRange)
{
    ProgressGauge gauge;
    gauge.resize(161, 18);
    struct Case {
        std::int64_t max, progress;
        int percent, fill;
    };
    const Case cases[] = {
        {100, 0, 0, 0}, {2500, 1250, 50, 80}, {2500, 2500, 100, 160}, {3, 2, 66, 105}, {0, 0, 0, 0},
        {1000, 5000, 100, 160}, // progress is kept within the range
    };
    for (const Case& c : cases) {
        gauge.SetMaxValue(c.max);
        gauge.SetProgress(c.progress);
        EXPECT_EQ(gauge.PercentDone(), c.percent) << c.max << " " << c.progress;
        EXPECT_EQ(gauge.FillWidth(), c.fill) << c.max << " " << c.progress;
    }
    // The progress is set within a larger maximum first, so the next call shows what lowering the
    // maximum does to it.
    gauge.SetMaxValue(2000);
    gauge.SetProgress(1500);
    gauge.SetMaxValue(1000);
    EXPECT_EQ(gauge.Progress(), 1000) << "a smaller maximum pulls the progress down";
}

TEST(ProgressGaugeTest, DrawsFrameWhiteInsideAndHighlightFill)
{
    ProgressGauge gauge;
    gauge.resize(161, 18);
    gauge.SetMaxValue(100);
    gauge.SetProgress(50);
    // grab() renders the widget into a pixmap without showing it on screen.
    const QImage image = gauge.grab().toImage();
    // The highlight is read from the Active color group, which the fill must match exactly.
    const QColor highlight = gauge.palette().color(QPalette::Active, QPalette::Highlight);
    // Columns 0 and 160 and row 0 are the black frame; row 9 lies about halfway down the 18-pixel
    // height.
    EXPECT_EQ(image.pixelColor(0, 9), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(160, 9), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(80, 0), QColor(Qt::black));
    int filled = 0;
    for (int x = 1; x < 160; ++x)
        if (image.pixelColor(x, 9) == highlight)
            ++filled;
    // At 50 percent exactly 80 pixels between x = 1 and x = 159 are highlighted, starting at x =
    // 1, and x = 81 is white.
    EXPECT_EQ(filled, 80);
    EXPECT_EQ(image.pixelColor(81, 9), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(1, 9), highlight);
}

} // namespace
