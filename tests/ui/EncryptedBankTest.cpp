// The key dialog of an encrypted bank: Cancel marks the row "Encrypted" and lists nothing; a
// key that fits lists the bank and opens every bank it fits for the rest of the run; a
// wrong key asks again with its reason; "Find in game folder…" finds the key in the files.
#include <filesystem>

#include <QString>
#include <QStringList>

#include "soundengine/soundengine.h"
#include "support/bank_builder.h"
#include "support/encrypted_banks.h"
#include "support/form_fixture.h"
#include "support/temp_dir.h"

using namespace cvetest;

namespace {

class EncryptedBankTest : public FormTest {
protected:
    /// Writes an FSB5 of two PCM sub-sounds as `name`, encrypted with `key`.
    QString WriteBank(const std::string& name, const std::string& with)
    {
        Fsb5Bank bank;
        bank.subs.push_back({"first", 8, 0, 100, pcm16Ramp(100), {}});
        bank.subs.push_back({"second", 8, 0, 50, pcm16Ramp(50), {}});
        return QString::fromStdString(
            dir.write(name, encryptedFsb(buildFsb5(bank), with, TestCipher::Standard)));
    }
    void Select(int row) { form->AudioListSelectCell(0, row); }

    TempDir dir;
    const std::string key = testKey(12);
};

const QString EncryptedText = QString::fromUtf8(EngineResultText(ENGINE_ERR_ENCRYPTED));
const QString WrongKeyText = QString::fromUtf8(EngineResultText(ENGINE_ERR_WRONG_KEY));

} // namespace

TEST_F(EncryptedBankTest, CancelMarksTheRowEncryptedAndListsNothing)
{
    OpenFiles({WriteBank("music.fsb", key)});
    Select(1); // the same bank again: not asked twice
    EXPECT_EQ(dialogs.keyAsks, QStringList{QStringLiteral("music.fsb: ") + EncryptedText});
    EXPECT_EQ(form->CellText(StatusColumn, 1), QStringLiteral("Encrypted"));
    EXPECT_EQ(form->SubSoundCount(), 0);
    EXPECT_TRUE(State.Keys.empty());
}

TEST_F(EncryptedBankTest, AKeyThatFitsListsTheBankAndServesTheRestOfTheRun)
{
    // Opening lists the first bank, which asks.
    dialogs.keyAnswers.push_back({KeyAnswer::Key, "not the key"});
    dialogs.keyAnswers.push_back({KeyAnswer::Key, key});
    OpenFiles({WriteBank("music.fsb", key), WriteBank("voice.fsb", key)});
    Select(1);
    ASSERT_EQ(dialogs.keyAsks.size(), 2);
    EXPECT_EQ(dialogs.keyAsks[1], QStringLiteral("music.fsb: ") + WrongKeyText);
    EXPECT_EQ(form->SubSoundCount(), 2);
    EXPECT_EQ(form->CellText(StatusColumn, 1), QString());

    // The other bank opens with the same key without a question, and so does Save.
    Select(2);
    EXPECT_EQ(dialogs.keyAsks.size(), 2);
    EXPECT_EQ(form->SubSoundCount(), 2);
    TempDir out;
    dialogs.folderAnswers.push_back(QString::fromStdString(out.path().string()));
    form->SaveBtnClick();
    EXPECT_EQ(form->CellText(StatusColumn, 2), QStringLiteral("Saved"));
    EXPECT_TRUE(std::filesystem::exists(out.path() / "first.wav")
        || std::filesystem::exists(out.path() / "first"));
}

TEST_F(EncryptedBankTest, FindInGameFolderTakesTheKeyFromTheGamesFiles)
{
    TempDir game;
    std::string binary(4000, '\x01');
    binary += "other strings";
    binary.push_back('\0');
    binary += key;
    binary.push_back('\0');
    binary += std::string(3000, '\x02');
    game.write("game.exe", Bytes(binary.begin(), binary.end()));
    dialogs.keyAnswers.push_back({KeyAnswer::FindInFolder, {}});
    dialogs.folderAnswers.push_back(QString::fromStdString(game.path().string()));
    OpenFiles({WriteBank("music.fsb", key)});
    EXPECT_EQ(dialogs.keyAsks.size(), 1);
    EXPECT_EQ(form->SubSoundCount(), 2);
    ASSERT_EQ(State.Keys.size(), 1u);
    EXPECT_EQ(State.Keys[0], key);
    // Nothing says the key.
    for (const QString& text : dialogs.Texts())
        EXPECT_FALSE(text.contains(QString::fromStdString(key))) << text.toStdString();
}

TEST_F(EncryptedBankTest, AFolderWithoutTheKeyAsksAgainWithWhy)
{
    TempDir game;
    game.write("readme.txt", Bytes{'n', 'o', ' ', 'k', 'e', 'y'});
    dialogs.keyAnswers.push_back({KeyAnswer::FindInFolder, {}});
    dialogs.folderAnswers.push_back(QString::fromStdString(game.path().string()));
    OpenFiles({WriteBank("music.fsb", key)});
    ASSERT_EQ(dialogs.keyAsks.size(), 2);
    EXPECT_EQ(dialogs.keyAsks[1],
        QStringLiteral("music.fsb: ")
            + QString::fromUtf8(EngineResultText(ENGINE_ERR_KEY_NOT_FOUND)));
    EXPECT_EQ(form->CellText(StatusColumn, 1), QStringLiteral("Encrypted"));
}
