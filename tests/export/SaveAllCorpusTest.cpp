// Save All over the shared real banks, held to their reference decodes.
#include <QFile>

#include "soundengine/testing.h"
#include "support/CorpusCompare.h"
#include "support/TempDir.h"
#include "support/form_fixture.h"

using cvetest::BoxKind;
using namespace corvane::testing;

namespace {

using SaveAllCorpusTest = cvetest::FormTest;

TEST_F(SaveAllCorpusTest, OneWavPerDecodedBankEqualToItsReference)
{
    if (!CorpusPresent())
        GTEST_SKIP() << "no shared corpus at " << CorpusDir();
    EngineTesting_UseManualOutput(true);
    const auto banks = LoadInventory();
    QStringList paths;
    for (const auto& b : banks)
        paths << QString::fromStdString(CorpusDir() + "/files/" + b.file);
    OpenFiles(paths);
    TempDir out;
    dialogs.folderAnswers.push_back(QString::fromStdString(out.Path()));
    form->SaveAllBtnClick();
    EngineTesting_UseManualOutput(false);

    // The last bank of a name owns the file of that name.
    std::map<std::string, std::string> owner;
    for (const auto& b : banks)
        if (b.codec != "FADPCM")
            owner[b.name.empty() ? b.file.substr(0, b.file.rfind('.')) : b.name] = b.file;

    for (std::size_t i = 0; i < banks.size(); ++i) {
        const CorpusBank& b = banks[i];
        SCOPED_TRACE(b.file);
        const int row = static_cast<int>(i) + 1;
        const QString status = form->CellText(StatusColumn, row);
        if (b.codec == "FADPCM") {
            EXPECT_EQ(status, "Failed") << "FADPCM is reported unsupported, not saved";
            continue;
        }
        ASSERT_EQ(status, "Saved");
        const std::string name = form->CellText(NameColumn, row).toStdString();
        if (owner[name] != b.file)
            continue; // overwritten by a later bank of the same name
        const auto c = CompareWithReference(out / name, b);
        EXPECT_TRUE(c.ok) << c.message;
    }
    // A bank that could not be decoded reports the format once; the account at the end
    // names it.
    for (const QString& text : dialogs.Texts(BoxKind::Result))
        EXPECT_EQ(text, "Error:Unsupported file or audio format.");
    EXPECT_EQ(dialogs.Texts(BoxKind::Summary).size(), 1);
    EXPECT_FALSE(dialogs.Texts().isEmpty()) << "the FADPCM bank did not report";
    // The FADPCM bank shares its sub-sound's name with a Vorbis bank before it, whose file
    // it must not have replaced (compared above).
    EXPECT_EQ(DirEntries(out.Path()).size(), owner.size());
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);
}

} // namespace
