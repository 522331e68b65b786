/*
 * Context menus of the file table and the sub-sound list, built anew on each request, run with
 * exec and deleted by their unique_ptr when it returns. Before a menu is built, the row under the
 * pointer becomes current as a press would make it, keeping the highlighted rows when it is one of
 * them, so the menu's actions reach what was chosen. Items call TMainForm's button slots or this
 * object's own copy, open-folder and add actions. ContainingFolderUrl builds the folder URL that
 * Open folder passes to the desktop.
 */
#include "ui/ListMenus.h"

#include <algorithm>
#include <string>

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include "state/AppState.h"
#include "ui/AudioGrid.h"
#include "ui/MainForm.h"
#include "ui/ReplaceTools.h"
#include "ui/SubSoundPanel.h"

namespace {

QAction* AddItem(QMenu& menu, const char* text, bool enabled)
{
    QAction* action = menu.addAction(QString::fromUtf8(text));
    action->setEnabled(enabled);
    return action;
}

int ListedFiles()
{
    // Zero when there is no file list; Qt row r of the table is file-list item r.
    return State.FileList ? State.FileList->Count() : 0;
}

} // namespace

QUrl ContainingFolderUrl(const std::string& path)
{
    // The path is bytes as the file system stores them.
    const QByteArray bytes = QByteArray::fromStdString(path);
    const QString file = QFile::decodeName(bytes);
    const qsizetype slash = bytes.lastIndexOf('/');
    // The ordinary case: the name survives a round trip through the local encoding, or the path is
    // not absolute, and QFileInfo gives the folder.
    if (QFile::encodeName(file) == bytes || slash < 0 || !bytes.startsWith('/'))
        return QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    // A name that is no text in this system's encoding (a Latin-1 "café" on a UTF-8 system):
    // the URL names the folder's bytes, percent-encoded, as file managers read them.
    const QByteArray folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
    return QUrl::fromEncoded("file://" + folder.toPercentEncoding("/"));
}

void OpenContainingFolder(const std::string& path)
{
    QDesktopServices::openUrl(ContainingFolderUrl(path));
}

ListMenus::ListMenus(TMainForm& form)
    : QObject(&form)
    , form_(form)
{
    form.AudioList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is parented to the grid; exec blocks until it closes, and the unique_ptr then
    // deletes it.
    connect(form.AudioList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const std::unique_ptr<QMenu> menu = TableMenu(pos);
        menu->exec(form_.AudioList->viewport()->mapToGlobal(pos));
    });
    form.SubSoundList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        form.SubSoundList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
            const std::unique_ptr<QMenu> menu = SubSoundMenu(pos);
            menu->exec(form_.SubSoundList->viewport()->mapToGlobal(pos));
        });
}

std::unique_ptr<QMenu> ListMenus::TableMenu(const QPoint& pos)
{
    AudioGrid* grid = form_.AudioList;
    const QModelIndex index = grid->indexAt(pos);
    // Only a cell in a row within the file list counts as a bank; ChooseForMenu then makes that
    // row current, and SelectCell runs.
    const bool onBank = index.isValid() && index.row() < ListedFiles();
    if (onBank)
        grid->ChooseForMenu(index.row());

    auto menu = std::make_unique<QMenu>(grid);
    // Play and Save are always enabled; the sub-sound item follows its button's state.
    connect(AddItem(*menu, PlayItem, true), &QAction::triggered, &form_, &TMainForm::PlayBtnClick);
    connect(AddItem(*menu, SaveItem, true), &QAction::triggered, &form_, &TMainForm::SaveBtnClick);
    connect(AddItem(*menu, SaveSubSoundsItem, form_.SaveSubSoundsBtn->isEnabled()),
        &QAction::triggered, &form_, &TMainForm::SaveSubSoundsBtnClick);
    menu->addSeparator();
    connect(
        AddItem(*menu, CopyNameItem, onBank), &QAction::triggered, this, &ListMenus::CopyBankNames);
    // The path is captured by value when the menu is built, so later changes to the list don't
    // change which folder opens.
    const std::string path = onBank ? State.FileList->Item(index.row()) : std::string();
    connect(AddItem(*menu, OpenFolderItem, onBank), &QAction::triggered, this,
        [path] { OpenContainingFolder(path); });
    menu->addSeparator();
    connect(AddItem(*menu, RemoveItem, onBank), &QAction::triggered, &form_,
        &TMainForm::DeleteSelectedRows);
    connect(AddItem(*menu, AddBanksItem, true), &QAction::triggered, this, &ListMenus::AddBanks);
    return menu;
}

std::unique_ptr<QMenu> ListMenus::SubSoundMenu(const QPoint& pos)
{
    QTreeWidget* list = form_.SubSoundList;
    // The same rule as ChooseForMenu, without any signal; a press on empty space leaves the choice
    // as it is.
    if (QTreeWidgetItem* item = list->itemAt(pos)) {
        if (item->isSelected())
            list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        else
            list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
    }
    // Read after the current item moved, so they reflect the row under the pointer.
    const std::string bank = form_.SubSounds->Bank();
    const bool chosen = !form_.SubSounds->Chosen().empty();

    auto menu = std::make_unique<QMenu>(list);
    connect(AddItem(*menu, PlayItem, true), &QAction::triggered, &form_, &TMainForm::PlayBtnClick);
    connect(AddItem(*menu, SaveItem, true), &QAction::triggered, &form_, &TMainForm::SaveBtnClick);
    connect(AddItem(*menu, SaveSubSoundsItem, form_.SaveSubSoundsBtn->isEnabled()),
        &QAction::triggered, &form_, &TMainForm::SaveSubSoundsBtnClick);
    menu->addSeparator();
    // The replace tools add their own items.
    form_.Replacing->AddMenuItems(*menu);
    menu->addSeparator();
    connect(AddItem(*menu, CopyNameItem, chosen), &QAction::triggered, this,
        &ListMenus::CopySubSoundNames);
    connect(AddItem(*menu, OpenFolderItem, !bank.empty()), &QAction::triggered, this,
        [bank] { OpenContainingFolder(bank); });
    return menu;
}

void ListMenus::CopyBankNames()
{
    // The highlighted banks' names as the table shows them, a line each, in the table's order.
    std::vector<int> rows;
    // selectedRows gives one index per fully highlighted row; + 1 turns a Qt row into the seam's
    // row, where row 0 is the header.
    for (const QModelIndex& index : form_.AudioList->selectionModel()->selectedRows())
        if (index.row() < ListedFiles())
            rows.push_back(index.row() + 1);
    // The selection lists rows in the order they were chosen; sorting gives the table's order.
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const int row : rows)
        names << form_.CellText(FileColumn, row);
    QGuiApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

void ListMenus::CopySubSoundNames()
{
    QStringList names;
    // In the list's order; indices with no row in the list are skipped.
    for (const int index : form_.SubSounds->Chosen())
        if (const std::optional<QString> name = form_.SubSoundName(index))
            names << *name;
    QGuiApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

void ListMenus::AddBanks()
{
    // The open dialog, as Open shows it; what is chosen goes below the listed banks.
    const QStringList files = CurrentDialogs().OpenFiles(&form_, QString::fromLatin1(OpenFilter));
    // A cancelled dialog passes an empty list.
    form_.AddFiles(files);
}
