// The format chosen beside the sub-sound list: "Save all sub-sounds…" and the Save of chosen
// sub-sounds write WAV, FLAC or the stream as stored, named as the command line names them;
// Save and Save All of the bank's first sub-sound stay the 44-byte WAV under its own name.
#include <QComboBox>
#include <QTreeWidget>

#include <vorbis/vorbisfile.h>

#include <cstring>

#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/fsb5_ids.h"
#include "support/mpeg_frames.h"
#include "support/save_fixture.h"
#include "support/wav_file.h"
#include "ui/SubSoundPanel.h"

using namespace cvetest;

namespace {

constexpr std::uint64_t kVorbisFrames = 3000;
constexpr std::size_t kMpegFrames = 4;
/// 128 kbit/s at 44.1 kHz without the padding bit: the bank pads each to 420 bytes.
constexpr std::size_t kMpegFrameSize = 417;

/// Two sub-sounds of one tone, in a bank of the standard encoder's own packets.
Bytes VorbisBank()
{
    const EncodedVorbis tone = encodeTone(1, 44100, 0.4f, kVorbisFrames);
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    for (const char* name : {"tone", "tone.ogg"})
        bank.subs.push_back({name, 8, 0, kVorbisFrames, tone.data,
            {fsb5U32Chunk(fsb5::kChunkVorbis, tone.info.vorbisSetupCrc)}});
    return buildFsb5(bank);
}

Bytes MpegBank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecMpeg;
    bank.subs.push_back({"shot", 8, 1, kMpegFrames * 1152, silentMpegFrames(kMpegFrames), {}});
    return buildFsb5(bank);
}

bool StartsWith(const std::vector<unsigned char>& bytes, const char* magic)
{
    const std::size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

/// The frames libvorbisfile finds in an Ogg file; -1 when it is not one.
long long OggFrames(const std::filesystem::path& path)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return -1;
    const long long frames = ov_pcm_total(&vf, -1);
    ov_clear(&vf);
    return frames;
}

class SubSoundFormatTest : public SaveFixture {
protected:
    void Select(int row) { form->AudioListSelectCell(FileColumn, row); }
    /// "Save all sub-sounds…" into a new folder `name`, with the format chosen as `choice`.
    std::filesystem::path SaveAllSubSounds(const QString& choice, const std::string& name)
    {
        form->SubSoundFormatBox->setCurrentText(choice);
        EXPECT_EQ(form->SubSoundFormatBox->currentText(), choice);
        const std::filesystem::path into = dir.path() / name;
        std::filesystem::create_directories(into);
        AnswerFolder(into.string());
        Click(form->SaveSubSoundsBtn);
        return into;
    }
};

TEST_F(SubSoundFormatTest, SaveAllSubSoundsWritesEachFormatAsTheCommandLineNamesIt)
{
    const std::vector<std::int16_t> a = Ramp(300, 1);
    const std::vector<std::int16_t> b = Ramp(200, 2);
    Open({Write("pcm.fsb", BuildFsb5Pcm16({{"a.wav", 1, a}, {"b", 2, b}, {"b", 2, b}})),
        Write("vorbis.fsb", VorbisBank()), Write("mpeg.fsb", MpegBank())});
    // A fresh window always starts at WAV, with the three choices.
    ASSERT_EQ(form->SubSoundFormatBox->count(), 3);
    EXPECT_EQ(form->SubSoundFormatBox->currentText(), "WAV");
    EXPECT_EQ(form->SubSoundFormat(), corvane::ExportFormat::Wav);

    enum Check { Pcm16Wav, Flac, Ogg, Mp3 };
    const struct {
        int row;
        const char* choice;
        std::vector<std::string> files; // sorted
        Check check;
    } cases[] = {
        // WAV keeps the window's names as they are; the others take their extension, a
        // known audio extension replaced, and repeated names made unique after that (the
        // second gets its index).
        {1, "WAV", {"a.wav", "b", "b-2"}, Pcm16Wav},
        {1, "FLAC", {"a.flac", "b-2.flac", "b.flac"}, Flac},
        {1, "As stored", {"a.wav", "b-2.wav", "b.wav"}, Pcm16Wav},
        {2, "As stored", {"tone-1.ogg", "tone.ogg"}, Ogg},
        {2, "FLAC", {"tone-1.flac", "tone.flac"}, Flac},
        {3, "As stored", {"shot.mp3"}, Mp3},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " of row " + std::to_string(c.row));
        Select(c.row);
        const std::filesystem::path into
            = SaveAllSubSounds(QString::fromLatin1(c.choice), std::to_string(++folder));
        ASSERT_EQ(DirEntries(into.string()), c.files);
        EXPECT_EQ(form->CellText(StatusColumn, c.row), "Saved");
        for (const std::string& file : c.files) {
            SCOPED_TRACE(file);
            const std::filesystem::path path = into / file;
            const std::vector<unsigned char> bytes = ReadFileBytes(path.string());
            const bool first = file.front() == 'a';
            switch (c.check) {
            case Pcm16Wav:
            case Flac: {
                EXPECT_TRUE(StartsWith(bytes, c.check == Flac ? "fLaC" : "RIFF"));
                if (c.check == Pcm16Wav) {
                    EXPECT_EQ(WavData(path.string()), Pcm16Bytes(first ? a : b))
                        << "44-byte header";
                }
                const auto read = ReadWavSamples(path.string());
                ASSERT_TRUE(read);
                if (c.row == 1) {
                    EXPECT_EQ(read->samples, first ? a : b) << "the very PCM";
                } else {
                    EXPECT_EQ(read->info.frames, static_cast<sf_count_t>(kVorbisFrames));
                }
                break;
            }
            case Ogg:
                EXPECT_TRUE(StartsWith(bytes, "OggS"));
                EXPECT_EQ(OggFrames(path), static_cast<long long>(kVorbisFrames));
                break;
            case Mp3:
                // A title tag, then the bank's frames without the padding between them.
                ASSERT_TRUE(StartsWith(bytes, "ID3"));
                ASSERT_GT(bytes.size(), kMpegFrames * kMpegFrameSize);
                for (std::size_t k = 0; k < kMpegFrames; ++k) {
                    const std::size_t at = bytes.size() - (kMpegFrames - k) * kMpegFrameSize;
                    EXPECT_EQ(bytes[at], 0xFF);
                    EXPECT_EQ(bytes[at + 1], 0xFB);
                }
                break;
            }
        }
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();
}

TEST_F(SubSoundFormatTest, SaveTakesTheFormatForChosenSubSoundsOnlyAndSaveAllStaysWav)
{
    const std::vector<std::int16_t> a = Ramp(300, 1);
    Open({Write("one.fsb", BuildFsb5Pcm16({{"first", 1, a}, {"second", 1, Ramp(100, 3)}})),
        Write("two.fsb", BuildFsb5Pcm16({{"other", 1, Ramp(50, 2)}}))});
    form->SubSoundFormatBox->setCurrentText(QStringLiteral("FLAC"));
    Select(1);
    const std::filesystem::path design = dir.path() / "design";
    std::filesystem::create_directories(design);

    // Nothing chosen in the list: the bank's first sub-sound, the design's WAV and name.
    AnswerFolder(design.string());
    form->SaveBtnClick();
    // Save All: every bank's first sub-sound, the same.
    AnswerFolder(design.string());
    form->SaveAllBtnClick();
    EXPECT_EQ(DirEntries(design.string()), (std::vector<std::string>{"first", "other"}));
    EXPECT_EQ(WavData((design / "first").string()), Pcm16Bytes(a));

    // One chosen: in the chosen format.
    QTreeWidget* list = form->SubSoundList;
    list->setCurrentItem(list->topLevelItem(1));
    const std::filesystem::path chosen = dir.path() / "chosen";
    std::filesystem::create_directories(chosen);
    AnswerFolder(chosen.string());
    form->SaveBtnClick();
    EXPECT_EQ(DirEntries(chosen.string()), std::vector<std::string>{"second.flac"});
    EXPECT_EQ(form->CellText(NameColumn, 1), "second");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();
}

} // namespace
