// The window over the engine's manual output, for the tests that save and rebuild: banks
// written into a fresh folder, opened through Open, folders answered as the user would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QFile>
#include <QPushButton>
#include <QTest>

#include "soundengine/testing.h"
#include "support/form_fixture.h"
#include "support/pcm_banks.h"
#include "support/temp_dir.h"

namespace cvetest {

class SaveFixture : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        EngineTesting_UseManualOutput(true);
        std::filesystem::create_directories(out);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        FormTest::TearDown();
        EngineTesting_UseManualOutput(false);
        EXPECT_EQ(EngineTesting_LiveObjects().systems, 0) << "an engine system was left open";
    }

    /// A bank of one PCM16 sub-sound.
    std::string Bank(const std::string& file, const std::string& soundName,
        const std::vector<std::int16_t>& samples, int channels = 1)
    {
        return Write(file, BuildFsb5Pcm16({{soundName, channels, samples}}));
    }
    /// `bytes` as the file `file` of the folder; its path.
    std::string Write(const std::string& file, const std::vector<unsigned char>& bytes)
    {
        const std::string path = dir / file;
        WriteBytes(path, bytes);
        return path;
    }
    void Open(const std::vector<std::string>& paths)
    {
        QStringList list;
        for (const auto& p : paths)
            list << QFile::decodeName(QByteArray::fromStdString(p));
        OpenFiles(list);
    }
    void AnswerFolder(const std::string& folder)
    {
        dialogs.folderAnswers.push_back(QFile::decodeName(QByteArray::fromStdString(folder)));
    }
    // Through a real click, as the user would.
    void Click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    TempDir dir;
    const std::string out = dir / "work/out";
};

} // namespace cvetest
