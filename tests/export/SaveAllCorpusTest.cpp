// Save All over the shared real banks, held to their reference decodes.
#include <QFile>

#include "soundengine/testing.h"
#include "support/corpus.h"
#include "support/form_fixture.h"
#include "support/temp_dir.h"

using cvetest::BoxKind;
using namespace cvetest;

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
        owner[b.name.empty() ? b.file.substr(0, b.file.rfind('.')) : b.name] = b.file;

    for (std::size_t i = 0; i < banks.size(); ++i) {
        const CorpusBank& b = banks[i];
        SCOPED_TRACE(b.file);
        const int row = static_cast<int>(i) + 1;
        const QString status = form->CellText(StatusColumn, row);
        ASSERT_EQ(status, "Saved");
        const std::string name = form->CellText(NameColumn, row).toStdString();
        if (owner[name] != b.file)
            continue; // overwritten by a later bank of the same name
        const auto c = CompareWithReference(out / name, b);
        EXPECT_TRUE(c.ok) << c.message;
    }
    // Every bank decodes, so nothing is reported; banks sharing a name (the FADPCM bank and
    // a Vorbis bank before it) leave the later one's file (compared above).
    EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(DirEntries(out.Path()).size(), owner.size());
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);
}

} // namespace
