// The Open command and the table's selection event.
#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "support/form_fixture.h"
#include "ui/AudioGrid.h"

using cvetest::FormTest;

namespace {

// Registered as the https URL handler, its Open slot is called by name with each URL the program
// asks to open, so the URL is recorded and no browser starts; the slot needs Q_OBJECT and the moc
// include at the end.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

class SelectionTest : public FormTest {
protected:
    // The window is shown and exposed so that clicks land on visible cells and visualRect returns
    // real positions.
    void SetUp() override
    {
        FormTest::SetUp();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// Centre of table row `row` (row 0 is the header), column `column`.
    QPoint CellCentre(int column, int row) const
    {
        AudioGrid* grid = form->AudioList;
        // Table row r is model row r - 1 because row 0 is the header; visualRect is in viewport
        // coordinates, the same ones Press clicks in.
        return grid->visualRect(grid->model()->index(row - 1, column)).center();
    }
    void Press(int column, int row, Qt::KeyboardModifiers modifiers = {})
    {
        // Clicks the viewport rather than the table, since the viewport is the widget that takes
        // the table's mouse events.
        QTest::mouseClick(
            form->AudioList->viewport(), Qt::LeftButton, modifiers, CellCentre(column, row));
    }
};

using OpenTest = FormTest;

/// Files made for a drop, removed at the end.
class TempDirForDrop {
public:
    QString File(const QString& name)
    {
        // Creates an empty file of that name, closed when the QFile goes out of scope, and returns
        // its full path.
        const QString path = dir_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

private:
    // QTemporaryDir removes the folder and every file in it when the helper is destroyed.
    QTemporaryDir dir_;
};

TEST_F(OpenTest, ThreeFilesAreListedInDialogOrder)
{
    // Rows follow the order the dialog returned, not sorted, and the File column shows only the
    // name without its folders.
    OpenFiles({"/banks/b/zeta.fsb", "/banks/a/Alpha.FSB", "/x/y/mid dle.fsb"});
    EXPECT_EQ(dialogs.openDialogCalls, 1);
    EXPECT_EQ(dialogs.lastFilter,
        "Sound banks (*.fsb *.bank *.resource *.assets *.resS);;*.fsb;;All files (*)");
    // Three files plus the header make four table rows, replacing the 19 empty start-up rows.
    ASSERT_EQ(form->RowCount(), 4);
    const QString names[] = {"zeta.fsb", "Alpha.FSB", "mid dle.fsb"};
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(form->CellText(FileColumn, row), names[row - 1]);
        EXPECT_EQ(form->CellText(NameColumn, row), "");
        EXPECT_EQ(form->CellText(StatusColumn, row), "");
    }
    // The file list keeps each full path while the table shows only the names.
    ASSERT_EQ(State.FileList->Count(), 3);
    EXPECT_EQ(State.FileList->Item(0), "/banks/b/zeta.fsb");
    EXPECT_EQ(State.FileList->Item(1), "/banks/a/Alpha.FSB");
    EXPECT_EQ(State.FileList->Item(2), "/x/y/mid dle.fsb");
}

TEST_F(OpenTest, PathsAreKeptAsTheBytesOfTheFileNameEncoding)
{
    const QString path = QString::fromUtf8("/banks/m\u00fcsik/\u30b5\u30a6\u30f3\u30c9.fsb");
    OpenFiles({path});
    // The stored path is QFile::encodeName's bytes in the local file name encoding, while the
    // table shows the name as Unicode text.
    EXPECT_EQ(State.FileList->Item(0), QFile::encodeName(path).toStdString());
    EXPECT_EQ(form->CellText(FileColumn, 1), QString::fromUtf8("\u30b5\u30a6\u30f3\u30c9.fsb"));
}

TEST_F(OpenTest, CancellingChangesNothing)
{
    // The user chose nothing: the list, its selection and the sub-sound list stay.
    OpenFiles({"/a/one.fsb", "/a/two.fsb"});
    // AudioListSelectCell(0, 2) selects table row 2, so SelectedRow becomes 2 before the cancelled
    // Open.
    form->AudioListSelectCell(0, 2);
    // A value the cancelled Open would otherwise reset, set here to show that it stays.
    State.LengthMs = 1234;
    const QString caption = form->SubSoundLbl->toolTip();
    // An empty list of files stands for a dialog the user cancelled.
    OpenFiles({});
    EXPECT_EQ(form->RowCount(), 3);
    EXPECT_EQ(form->CellText(FileColumn, 1), "one.fsb");
    EXPECT_EQ(form->CellText(FileColumn, 2), "two.fsb");
    EXPECT_EQ(State.FileList->Count(), 2);
    EXPECT_EQ(State.SelectedRow, 2);
    EXPECT_EQ(State.LengthMs, 1234u);
    EXPECT_EQ(form->SubSoundLbl->toolTip(), caption);
}

TEST_F(OpenTest, TextsOfRowsThatFallAwayDoNotComeBack)
{
    // Every cell, including the rows that will disappear, gets a distinct text first.
    for (int row = 1; row < form->RowCount(); ++row)
        for (int column = 0; column < 3; ++column)
            form->SetCellText(column, row, QStringLiteral("old %1/%2").arg(column).arg(row));
    // Shrinking to one file must also clear the Name and Status cells of the row that stays.
    OpenFiles({"/a/one.fsb"});
    EXPECT_EQ(form->RowCount(), 2);
    EXPECT_EQ(form->CellText(NameColumn, 1), "");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");

    form->SetCellText(NameColumn, 1, "name");
    form->SetCellText(StatusColumn, 1, "Saved");
    // Growing to four files must not bring back old texts in rows 2 to 4 either.
    OpenFiles({"/a/1.fsb", "/a/2.fsb", "/a/3.fsb", "/a/4.fsb"});
    EXPECT_EQ(form->RowCount(), 5);
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(form->CellText(NameColumn, row), "") << row;
        EXPECT_EQ(form->CellText(StatusColumn, row), "") << row;
    }
}

TEST_F(SelectionTest, AfterStartUpNothingIsSelectedAndOpenKeepsIt)
{
    OpenFiles({"/a/one.fsb", "/a/two.fsb"});
    EXPECT_EQ(State.SelectedRow, 0) << "row 1 stays current, so no selection event runs";
    EXPECT_EQ(form->CurrentRow(), 1);
    EXPECT_TRUE(form->AudioList->selectionModel()->isRowSelected(0, {}));
}

TEST_F(SelectionTest, OpenWithRowSevenCurrentMovesItToRowOne)
{
    // A click on an empty start-up row still runs the selection event.
    Press(FileColumn, 7);
    ASSERT_EQ(State.SelectedRow, 7);
    // Open moves the current row back to 1, and since that changes the current row the event runs
    // and SelectedRow becomes 1.
    OpenFiles({"/a/one.fsb", "/a/two.fsb", "/a/three.fsb"});
    EXPECT_EQ(form->CurrentRow(), 1);
    EXPECT_EQ(State.SelectedRow, 1);
}

TEST_F(SelectionTest, PressInAnyColumnSelectsItsRowAlsoWhenCurrent)
{
    OpenFiles({"/a/1.fsb", "/a/2.fsb", "/a/3.fsb", "/a/4.fsb", "/a/5.fsb"});
    Press(StatusColumn, 3);
    EXPECT_EQ(State.SelectedRow, 3);
    EXPECT_EQ(form->CurrentRow(), 3);
    Press(NameColumn, 2);
    EXPECT_EQ(State.SelectedRow, 2);

    // A press on the row that is current runs the event too.
    State.SelectedRow = 0;
    Press(FileColumn, 2);
    EXPECT_EQ(State.SelectedRow, 2);
}

TEST_F(SelectionTest, KeysAndWheelMoveTheSelection)
{
    OpenFiles({"/a/1.fsb", "/a/2.fsb", "/a/3.fsb", "/a/4.fsb"});
    form->AudioList->setFocus();
    // Down moves from row 1 to row 2, Ctrl+End jumps to the last of the four rows, and Right
    // changes only the column, so the row stays 4.
    QTest::keyClick(form->AudioList, Qt::Key_Down);
    EXPECT_EQ(State.SelectedRow, 2);
    QTest::keyClick(form->AudioList, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(State.SelectedRow, 4);
    QTest::keyClick(form->AudioList, Qt::Key_Right);
    EXPECT_EQ(State.SelectedRow, 4);

    // A wheel event with angle delta +120, one notch upward, moves the current row up by one, from
    // 4 to 3, and runs the selection event.
    QWheelEvent up(QPointF(10, 10), form->AudioList->viewport()->mapToGlobal(QPointF(10, 10)),
        QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->AudioList->viewport(), &up);
    EXPECT_EQ(State.SelectedRow, 3);
    EXPECT_EQ(form->CurrentRow(), 3);
}

TEST_F(SelectionTest, HeaderShiftClickAndWrittenCellsLeaveTheSelection)
{
    OpenFiles({"/a/1.fsb", "/a/2.fsb", "/a/3.fsb", "/a/4.fsb", "/a/5.fsb"});
    Press(FileColumn, 2);
    ASSERT_EQ(State.SelectedRow, 2);

    QHeaderView* header = form->AudioList->horizontalHeader();
    // A click in the middle of header section 1 leaves both SelectedRow and the current row at 2.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(1) + 20, header->height() / 2));
    EXPECT_EQ(State.SelectedRow, 2);
    EXPECT_EQ(form->CurrentRow(), 2);

    // Shift-click extends the highlight to rows 2 to 4 but keeps row 2 current, so SelectedRow
    // stays 2.
    Press(FileColumn, 4, Qt::ShiftModifier);
    EXPECT_EQ(State.SelectedRow, 2);
    EXPECT_EQ(form->CurrentRow(), 2);
    for (int row = 2; row <= 4; ++row)
        EXPECT_TRUE(form->AudioList->selectionModel()->isRowSelected(row - 1, {})) << row;

    // Writing to cells in other rows does not run the selection event.
    form->SetCellText(StatusColumn, 5, "Saved");
    form->SetCellText(NameColumn, 1, "name");
    EXPECT_EQ(State.SelectedRow, 2);
}

TEST_F(SelectionTest, LinkOpensTheSiteAndChangesNothing)
{
    UrlRecorder recorder;
    // The handler is removed right after the click so the recorder, which lives only in this test,
    // is not called later.
    QDesktopServices::setUrlHandler("https", &recorder, "Open");
    State.SelectedRow = 3;
    // Without a position, mouseClick clicks the label's centre.
    QTest::mouseClick(form->UrlLbl, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0], QUrl(QString::fromLatin1(SiteUrl)));
    EXPECT_EQ(State.SelectedRow, 3);
    EXPECT_FALSE(State.Playing);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SelectionTest, LinkIsReachedWithTabAndOpenedWithEnter)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "Open");
    // The window is activated first, so focus and the Tab presses go to it.
    form->activateWindow();
    form->Volume->setFocus();
    QWidget* focus = form->Volume;
    // Presses Tab at most 10 times starting from Volume, each time on the widget that really holds
    // focus, until UrlLbl has it.
    for (int i = 0; i < 10 && focus != form->UrlLbl; ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
    }
    ASSERT_EQ(focus, form->UrlLbl);
    QTest::keyClick(form->UrlLbl, Qt::Key_Return);
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0], QUrl(QString::fromLatin1(SiteUrl)));
}

/// The rows the table highlights, as table rows.
QList<int> HighlightedRows(const TMainForm& form)
{
    // selectedRows lists the model rows whose every column is selected; adding 1 turns them into
    // table rows, and the sort makes the order fixed for comparison.
    QList<int> rows;
    for (const QModelIndex& index : form.AudioList->selectionModel()->selectedRows())
        rows << index.row() + 1;
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(SelectionTest, TheHighlightedRowIsAlwaysTheCurrentOne)
{
    OpenFiles({"/a/1.fsb", "/a/2.fsb", "/a/3.fsb", "/a/4.fsb"});
    Press(FileColumn, 3);
    // After pressing row 3 of four files, a two-file Open must leave only row 1 highlighted.
    OpenFiles({"/a/5.fsb", "/a/6.fsb"});
    EXPECT_EQ(form->CurrentRow(), 1);
    EXPECT_EQ(HighlightedRows(*form), QList<int>{1}) << "after a new Open";

    OpenFiles({"/a/1.fsb", "/a/2.fsb", "/a/3.fsb", "/a/4.fsb"});
    form->AudioList->setFocus();
    QTest::keyClick(form->AudioList, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(State.SelectedRow, 4);
    EXPECT_EQ(HighlightedRows(*form), QList<int>{4}) << "Ctrl+End";
    QTest::keyClick(form->AudioList, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(State.SelectedRow, 1);
    EXPECT_EQ(HighlightedRows(*form), QList<int>{1}) << "Ctrl+Home";
}

TEST_F(SelectionTest, DeleteRemovesTheHighlightedRowsAndTheirFiles)
{
    OpenFiles({"/a/1.fsb", "/a/2.fsb", "/a/3.fsb", "/a/4.fsb"});
    Press(FileColumn, 2);
    // Shift-click highlights rows 2 and 3, and Delete removes both rows and their files, leaving
    // 1.fsb and 4.fsb, with 4.fsb now in row 2 and highlighted.
    Press(FileColumn, 3, Qt::ShiftModifier);
    QTest::keyClick(form->AudioList, Qt::Key_Delete);
    ASSERT_EQ(State.FileList->Count(), 2);
    EXPECT_EQ(State.FileList->Item(0), "/a/1.fsb");
    EXPECT_EQ(State.FileList->Item(1), "/a/4.fsb");
    EXPECT_EQ(form->RowCount(), 3);
    EXPECT_EQ(form->CellText(FileColumn, 2), "4.fsb");
    EXPECT_EQ(State.SelectedRow, 2);
    EXPECT_EQ(HighlightedRows(*form), QList<int>{2});

    Press(FileColumn, 1);
    // With both remaining rows highlighted, Delete empties the file list.
    Press(FileColumn, 2, Qt::ShiftModifier);
    QTest::keyClick(form->AudioList, Qt::Key_Delete);
    EXPECT_EQ(State.FileList->Count(), 0);
    EXPECT_EQ(form->RowCount(), 2) << "one empty row stays, as after a cancelled Open";
    EXPECT_EQ(form->CellText(FileColumn, 1), "");
}

TEST_F(SelectionTest, DroppedFilesAreListedAsIfOpenedWithWholeNamesAsTooltips)
{
    TempDirForDrop folder;
    const QString one = folder.File("dropped one.fsb");
    const QString two = folder.File("two.fsb");
    // Sends a drag-enter and then a drop to the form with the given files plus the temporary
    // folder; the drag must be accepted before the drop counts.
    auto drop = [this](const QStringList& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        urls << QUrl::fromLocalFile(QDir::tempPath()); // a folder is not a bank
        data.setUrls(urls);
        QDragEnterEvent enter(
            QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &event);
    };
    // The first drop replaces the empty start-up rows, giving one file row plus the header.
    drop({one});
    EXPECT_EQ(form->RowCount(), 2) << "the start-up rows give way, as on Open";
    // A second drop appends to the list rather than replacing it.
    drop({two});
    ASSERT_EQ(State.FileList->Count(), 2);
    EXPECT_EQ(State.FileList->Item(1), QFile::encodeName(two).toStdString());
    EXPECT_EQ(form->CellText(FileColumn, 1), "dropped one.fsb");
    EXPECT_EQ(form->CellText(FileColumn, 2), "two.fsb");
    // The File cell shows only the name, while its tooltip holds the whole path.
    EXPECT_EQ(form->AudioList->item(0, FileColumn)->toolTip(), one);
    // A Name cell's tooltip follows its text, so a name wider than its column can still be read.
    form->SetCellText(NameColumn, 1, "a sub-sound name longer than its column is wide");
    EXPECT_EQ(form->AudioList->item(0, NameColumn)->toolTip(),
        "a sub-sound name longer than its column is wide");
}

TEST_F(SelectionTest, TheTableTakesTheRoomAndTheGroupsStayAtTheBottom)
{
    form->resize(900, 800);
    QCoreApplication::processEvents();
    // The start height is 532 (305 + 227), so 268 extra pixels: the table gets 268 * 3 / 5 = 160
    // of them (integer division), 209 + 160 = 369 high, and 900 - 2 * 8 = 884 wide.
    EXPECT_EQ(form->AudioList->geometry(), QRect(8, 8, 884, 209 + (800 - 532) * 3 / 5));
    EXPECT_EQ(form->SubSoundList->width(), 884);
    // The sub-sound list gets more than 100 + 268 / 3 = 189 pixels.
    EXPECT_GT(form->SubSoundList->height(), 100 + (800 - 532) / 3);
    const QRect list(
        form->SubSoundList->mapTo(form.get(), QPoint(0, 0)), form->SubSoundList->size());
    // An 8-pixel gap lies between the list's last row and the group boxes; bottom() is y + height
    // - 1.
    EXPECT_EQ(list.bottom() + 8, form->PlaybackMenuGB->y());
    // The group boxes end 8 pixels above the window's bottom edge: 800 - 8 - 1 = 791.
    EXPECT_EQ(form->PlaybackMenuGB->geometry().bottom(), 800 - 8 - 1);
    EXPECT_EQ(form->FileMenuGB->y(), form->PlaybackMenuGB->y());
}

} // namespace

#include "OpenAndSelectionTest.moc"
