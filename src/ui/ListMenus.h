// The context menus of the file table and the sub-sound list: what the window's buttons do,
// for the rows under the mouse, and a few things one does with a row (copy its name, open its
// folder; on the table also remove it and add banks below it).
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QPoint>

class QMenu;
class QUrl;
class TMainForm;

/// The texts of the menus' entries.
inline constexpr char PlayItem[] = "Play";
inline constexpr char SaveItem[] = "Save";
inline constexpr char SaveSubSoundsItem[] = "Save all sub-sounds…";
inline constexpr char CopyNameItem[] = "Copy name";
inline constexpr char OpenFolderItem[] = "Open containing folder";
inline constexpr char RemoveItem[] = "Remove";
inline constexpr char AddBanksItem[] = "Add banks…";

class ListMenus : public QObject {
    Q_OBJECT

public:
    /// Shows the menus on a right-click (or the menu key) on the form's two lists.
    explicit ListMenus(TMainForm& form);

    /// The table's menu for a press at `pos` (the view's viewport): a bank's row under it
    /// becomes the selected row first, highlighted alone unless it is highlighted already.
    std::unique_ptr<QMenu> TableMenu(const QPoint& pos);
    /// The sub-sound list's menu for a press at `pos` (its viewport): a sub-sound under it
    /// becomes the current one, chosen alone unless it is chosen already.
    std::unique_ptr<QMenu> SubSoundMenu(const QPoint& pos);

private:
    void CopyBankNames();
    void CopySubSoundNames();
    void AddBanks();

    TMainForm& form_;
};

/// The file URL of the folder that holds the file at `path` (bytes), whatever bytes its name
/// holds.
QUrl ContainingFolderUrl(const std::string& path);
/// Opens that folder in the desktop's file manager, through the URL: nothing of the name is
/// ever run.
void OpenContainingFolder(const std::string& path);
