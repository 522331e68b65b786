// The Save and Save All commands of the main window.
#include <string>

#include "engine/Reporting.h"
#include "export/ExtractSound.h"
#include "state/AppState.h"
#include "ui/Application.h"
#include "ui/MainForm.h"

namespace {

const QString SaveFolderTitle = QStringLiteral("Select a directory to save");

// The fallback's failure goes to the application's exception box, as an uncaught one
// would; shown from here, so that it never unwinds through Qt's event handling, which is
// not written for exceptions.
void ExtractShowingFailure(std::string path, const std::string& folder)
{
    try {
        ExtractSound(path, folder);
    } catch (const std::exception& failure) {
        ShowUncaughtException(QString::fromLocal8Bit(failure.what()));
    }
}

} // namespace

void TMainForm::SaveBtnClick()
{
    const std::optional<std::string> folder = ChooseFolder(SaveFolderTitle);
    if (!folder)
        return;
    try {
        const std::string path = State.FileList->Item(State.SelectedRow - 1);
        ExtractSound(path, *folder);
    } catch (...) {
        // No selection, or a file that could not be made: fall back to the first bank. A
        // failure in the fallback is left to the application's exception box.
        if (!State.FileList || State.FileList->Count() == 0) {
            ShowErrorBox(QString::fromLatin1(NotLoadedSaveMessage));
            return;
        }
        ExtractShowingFailure(State.FileList->Item(0), *folder);
    }
}

void TMainForm::SaveAllBtnClick()
{
    const std::optional<std::string> folder = ChooseFolder(SaveFolderTitle);
    if (!folder)
        return;
    if (!State.FileList || State.FileList->Count() == 0) {
        ShowErrorBox(QString::fromLatin1(NotLoadedSaveAllMessage));
        return;
    }
    try {
        for (int i = 0; i < State.FileList->Count(); ++i) {
            const std::string path = State.FileList->Item(i);
            ExtractSound(path, *folder);
        }
    } catch (...) {
        ExtractShowingFailure(State.FileList->Item(0), *folder);
    }
}
