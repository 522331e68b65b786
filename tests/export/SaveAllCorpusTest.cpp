// Save All over the shared real banks, held to their reference decodes.
#include <QFile>

#include "export/NameClaims.h"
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

    // Every bank gets a file of its own: a repeated name is made unique as the command
    // line makes it, in list order.
    corvane::NameClaims claims;
    for (std::size_t i = 0; i < banks.size(); ++i) {
        const CorpusBank& b = banks[i];
        SCOPED_TRACE(b.file);
        const int row = static_cast<int>(i) + 1;
        const QString status = form->CellText(StatusColumn, row);
        ASSERT_EQ(status, "Saved");
        const std::string name = claims.Claim(form->CellText(NameColumn, row).toStdString(), 0);
        const auto c = CompareWithReference(out / name, b);
        EXPECT_TRUE(c.ok) << c.message;
    }
    // Every bank decodes, so nothing is reported.
    EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(DirEntries(out.Path()).size(), banks.size());
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);
}

} // namespace
