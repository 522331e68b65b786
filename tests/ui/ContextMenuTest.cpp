// The context menus of the file table and the sub-sound list, each entry driven as the user
// picks it.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "support/save_fixture.h"
#include "ui/AudioGrid.h"
#include "ui/ListMenus.h"
#include "ui/SubSoundPanel.h"

namespace {

// Registers itself as the handler for "file" URLs, so a file URL that QDesktopServices is asked to
// open reaches Open instead of the desktop. The destructor removes the handler, so it must stay
// alive until the menu entry has been triggered.
class FolderRecorder : public QObject {
    Q_OBJECT

public:
    FolderRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~FolderRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    // Every URL handed over, in order; the tests require exactly one per Open containing folder.
    QList<QUrl> opened;

public slots:
    // Named as a string in setUrlHandler, so this slot must keep the name "Open" and take a QUrl.
    void Open(const QUrl& url) { opened << url; }
};

class ContextMenuTest : public cvetest::SaveFixture {
protected:
    void SetUp() override
    {
        SaveFixture::SetUp();
        // The first bank holds one sub-sound, "alpha"; the second holds three, "one", "two" and
        // "three". Opening both gives table row 1 for first.fsb and row 2 for second.fsb.
        first = Bank("first.fsb", "alpha", cvetest::Ramp(400, 1));
        second = Write("second.fsb",
            cvetest::BuildFsb5Pcm16({{"one", 1, cvetest::Ramp(300, 2)},
                {"two", 1, cvetest::Ramp(300, 3)}, {"three", 1, cvetest::Ramp(300, 4)}}));
        Open({first, second});
    }

    /// The table's menu for a press on data row `row` (1 is the first), or below the rows.
    std::unique_ptr<QMenu> TableMenuAt(int row)
    {
        AudioGrid* grid = form->AudioList;
        // Data rows count from 1 and model rows from 0, so row 2 maps to model row 1. RowCount is
        // one more than the number of banks (three banks give 4 at the end of
        // AddBanksAppendsThroughTheOpenDialog). Row 0, or any row past the last bank, becomes a
        // point 5 px in and 3 px above the viewport bottom, which lies below the rows.
        const QPoint pos = row > 0 && row < form->RowCount()
            ? grid->visualRect(grid->model()->index(row - 1, FileColumn)).center()
            : QPoint(5, grid->viewport()->height() - 3);
        return form->Menus->TableMenu(pos);
    }
    std::unique_ptr<QMenu> SubSoundMenuAt(int index)
    {
        QTreeWidget* list = form->SubSoundList;
        // The index is a sub-sound index, not a row; -1 picks the empty space at the bottom of the
        // list.
        const QPoint pos = index >= 0
            ? list->visualItemRect(form->SubSounds->ItemOf(index)).center()
            : QPoint(5, list->viewport()->height() - 3);
        return form->Menus->SubSoundMenu(pos);
    }
    // Looks the entry up by its exact text. On a miss it records a failure that does not stop the
    // test and returns a shared action with no connections, so the caller's trigger() does
    // nothing.
    static QAction* Item(QMenu& menu, const char* text)
    {
        for (QAction* action : menu.actions())
            if (action->text() == QString::fromUtf8(text))
                return action;
        ADD_FAILURE() << "no entry " << text;
        static QAction none;
        return &none;
    }
    // Separators are left out and disabled entries get " (off)", so one list comparison checks
    // both the order of the entries and which ones are enabled.
    static QStringList Entries(QMenu& menu)
    {
        QStringList texts;
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                texts << action->text() + (action->isEnabled() ? "" : " (off)");
        return texts;
    }

    std::string first, second;
};

TEST_F(ContextMenuTest, TheTablesEntriesOnABankAndBelowTheBanks)
{
    // A press on row 2 also selects that row, which is why its three sub-sounds get listed.
    auto onBank = TableMenuAt(2);
    EXPECT_EQ(Entries(*onBank),
        (QStringList{"Play", "Save", "Save all sub-sounds…", "Copy name", "Open containing folder",
            "Remove", "Add banks…"}));
    EXPECT_EQ(State.SelectedRow, 2) << "the row under the mouse is the one the entries act on";
    EXPECT_EQ(form->SubSoundCount(), 3) << "its sub-sounds listed";

    // Below the rows, only the entries that need a row under the mouse are off; Play, Save and
    // Save all still act on the row already selected.
    auto below = TableMenuAt(0);
    EXPECT_EQ(Entries(*below),
        (QStringList{"Play", "Save", "Save all sub-sounds…", "Copy name (off)",
            "Open containing folder (off)", "Remove (off)", "Add banks…"}));
    EXPECT_EQ(State.SelectedRow, 2) << "a press below the banks selects nothing";
}

TEST_F(ContextMenuTest, TablePlayAndSaveActOnTheRowUnderTheMouse)
{
    // Play on the second bank starts its first sub-sound, so the Name cell of row 2 reads "one".
    Item(*TableMenuAt(2), PlayItem)->trigger();
    EXPECT_TRUE(State.Playing);
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Playing");
    EXPECT_EQ(form->CellText(NameColumn, 2), "one");

    // Each Save takes the next queued folder answer, so every trigger that asks for a folder needs
    // its own AnswerFolder first.
    AnswerFolder(out);
    Item(*TableMenuAt(1), SaveItem)->trigger();
    EXPECT_EQ(cvetest::DirEntries(out), std::vector<std::string>{"alpha"});

    AnswerFolder(out);
    Item(*TableMenuAt(2), SaveSubSoundsItem)->trigger();
    // Save all writes every sub-sound of row 2 beside the "alpha" that Save wrote before it.
    EXPECT_EQ(cvetest::DirEntries(out), (std::vector<std::string>{"alpha", "one", "three", "two"}));
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();
}

TEST_F(ContextMenuTest, TableCopyNameOpenFolderAndRemove)
{
    // Both rows highlighted; the menu on one of them keeps them highlighted.
    form->AudioList->selectAll();
    // The press lands on a row that is already highlighted, so both rows stay selected, and Copy
    // name joins the two file names with a newline.
    auto menu = TableMenuAt(1);
    EXPECT_EQ(form->AudioList->selectionModel()->selectedRows().size(), 2);
    Item(*menu, CopyNameItem)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "first.fsb\nsecond.fsb");

    FolderRecorder folders;
    Item(*TableMenuAt(2), OpenFolderItem)->trigger();
    ASSERT_EQ(folders.opened.size(), 1);
    // Both banks were written into the fixture's directory, so the folder that opens is that
    // directory, given as a local file URL.
    EXPECT_EQ(folders.opened[0],
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(dir.path().string()))));
    EXPECT_TRUE(folders.opened[0].isLocalFile());

    // With the first row alone highlighted, a press on the second highlights it instead:
    // Remove takes that row.
    form->AudioList->selectRow(0);
    Item(*TableMenuAt(2), RemoveItem)->trigger();
    ASSERT_EQ(State.FileList->Count(), 1);
    EXPECT_EQ(State.FileList->Item(0), first);
    EXPECT_EQ(form->CellText(FileColumn, 1), "first.fsb");
}

TEST_F(ContextMenuTest, AddBanksAppendsThroughTheOpenDialog)
{
    // Written to disk but not opened; only Add banks… brings it in.
    const std::string third = Bank("third.fsb", "gamma", cvetest::Ramp(200, 5));
    // A status on an existing row shows whether adding banks rebuilds the rows already listed.
    form->SetCellText(StatusColumn, 1, "Saved");
    dialogs.openAnswers.push_back({QFile::decodeName(QByteArray::fromStdString(third))});
    Item(*TableMenuAt(0), AddBanksItem)->trigger();
    EXPECT_EQ(dialogs.openDialogCalls, 2);
    EXPECT_EQ(dialogs.lastFilter, QString::fromLatin1(OpenFilter));
    ASSERT_EQ(State.FileList->Count(), 3);
    EXPECT_EQ(State.FileList->Item(2), third);
    EXPECT_EQ(form->CellText(FileColumn, 3), "third.fsb");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved") << "the listed rows stay as they were";

    // Cancelled, it changes nothing.
    Item(*TableMenuAt(0), AddBanksItem)->trigger();
    EXPECT_EQ(State.FileList->Count(), 3);
    EXPECT_EQ(form->RowCount(), 4);
}

TEST_F(ContextMenuTest, SubSoundEntriesActOnTheSubSoundUnderTheMouse)
{
    // Called only for its effect: selecting row 2 lists the second bank's sub-sounds. The menu it
    // returns is thrown away.
    TableMenuAt(2); // lists the second bank's sub-sounds
    ASSERT_EQ(form->SubSoundCount(), 3);
    // With no sub-sound under the mouse, the entries that need one are off; the others act on the
    // selected bank.
    auto empty = SubSoundMenuAt(-1);
    EXPECT_EQ(Entries(*empty),
        (QStringList{"Play", "Save", "Save all sub-sounds…", "Replace…",
            "Keep the bank's sound (off)", "Save bank as… (off)", "Copy name (off)",
            "Open containing folder"}));

    auto menu = SubSoundMenuAt(1);
    // Sub-sound 1 is "two"; a press on it makes it the only chosen one.
    EXPECT_EQ(form->ChosenSubSounds(second), std::vector<int>{1});
    Item(*menu, PlayItem)->trigger();
    EXPECT_TRUE(State.Playing);
    EXPECT_EQ(form->CellText(NameColumn, 2), "two");

    // A press on a chosen sub-sound keeps the others chosen.
    form->SubSounds->ItemOf(2)->setSelected(true);
    menu = SubSoundMenuAt(2);
    EXPECT_EQ(form->ChosenSubSounds(second), (std::vector<int>{1, 2}));
    Item(*menu, CopyNameItem)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "two\nthree");
    AnswerFolder(out);
    Item(*menu, SaveItem)->trigger();
    EXPECT_EQ(cvetest::DirEntries(out), (std::vector<std::string>{"three", "two"}));

    // A folder of its own, so the three files Save all writes are not mixed with the two Save
    // wrote above. It only has to exist before the trigger.
    AnswerFolder(out + "/all");
    std::filesystem::create_directories(out + "/all");
    Item(*menu, SaveSubSoundsItem)->trigger();
    EXPECT_EQ(cvetest::DirEntries(out + "/all"), (std::vector<std::string>{"one", "three", "two"}));

    FolderRecorder folders;
    Item(*menu, OpenFolderItem)->trigger();
    ASSERT_EQ(folders.opened.size(), 1);
    EXPECT_EQ(folders.opened[0],
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(dir.path().string()))));
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();
}

TEST(ContainingFolderTest, TheFolderOfAnyNameAsAFileUrl)
{
    struct Case {
        const char* name;
        std::string path;
        QByteArray url;
    };
    const Case cases[] = {
        {"plain", "/games/Audio/Music.bank", "file:///games/Audio"},
        {"blanks and UTF-8", "/games/M\xc3\xbasica y m\xc3\xa1s/a.fsb",
            "file:///games/M%C3%BAsica%20y%20m%C3%A1s"},
        {"Latin-1 bytes", "/games/caf\xe9/a.fsb", "file:///games/caf%E9"},
        {"a file at the top", "/a.fsb", "file:///"},
        {"a hash and a question mark", "/g/#1?/a.fsb", "file:///g/%231%3F"},
    };
    for (const Case& c : cases) {
        const QUrl url = ContainingFolderUrl(c.path);
        EXPECT_TRUE(url.isLocalFile()) << c.name;
        EXPECT_EQ(url.toEncoded(), c.url) << c.name;
    }
}

// The menu as a right-click shows it, its entry picked while it is open.
TEST_F(ContextMenuTest, ARightClickShowsTheMenuAtTheRow)
{
    QStringList shown;
    // exec() of the popup blocks inside sendEvent, so this zero-delay timer runs only once the
    // menu's own event loop is going. It records the entries, then picks Copy name with Return,
    // which closes the menu. The ASSERT there only leaves the lambda.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions())
            shown << action->text();
        for (QAction* action : popup->actions())
            if (action->text() == QString::fromUtf8(CopyNameItem))
                popup->setActiveAction(action);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QWidget* viewport = form->AudioList->viewport();
    const QPoint pos
        = form->AudioList->visualRect(form->AudioList->model()->index(1, FileColumn)).center();
    // The point is model row 1, that is table row 2 (second.fsb), in viewport coordinates, with
    // its global position for the event.
    QContextMenuEvent click(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &click);
    EXPECT_TRUE(shown.contains("Add banks…")) << shown.join('|').toStdString();
    EXPECT_EQ(State.SelectedRow, 2);
    // The clipboard shows that the row under the mouse became selected before Copy name acted on
    // it.
    EXPECT_EQ(QApplication::clipboard()->text(), "second.fsb");
}

} // namespace

#include "ContextMenuTest.moc"
