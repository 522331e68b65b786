// corvane-extract --replace and --replace-from: a bank rebuilt from files on disk, read back
// through the command line's own extraction.
#include "support/pcm_banks.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace cvetest;

namespace {

ProcessResult Extract(const std::vector<std::string>& args)
{
    return RunProcess(CORVANE_EXTRACT_EXE, args, "");
}

/// A sound file of 16-bit samples (format: SF_FORMAT_WAV or SF_FORMAT_FLAC).
void WriteSound(const std::string& path, const std::vector<std::int16_t>& samples, int channels,
    int rate, int format = SF_FORMAT_WAV)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

class Rebuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        bank = dir / "music.fsb";
        WriteBytes(bank, BuildFsb5Pcm16({{"intro", 1, Ramp(100, 1)}, {"shot", 1, Ramp(50, 2)}}));
    }
    /// The samples of sub-sound `index` of the bank at `path`, extracted.
    std::vector<short> Samples(const std::string& path, int index)
    {
        const std::string out = dir / ("x" + std::to_string(extractions++));
        const ProcessResult r = Extract({"--index", std::to_string(index), "-o", out, path});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const auto names = DirEntries(out);
        EXPECT_EQ(names.size(), 1u);
        const auto wav = names.empty() ? std::nullopt : ReadWavSamples(out + "/" + names[0]);
        return wav ? wav->samples : std::vector<short>{};
    }
    TempDir dir;
    std::string bank;
    int extractions = 0;
};

} // namespace

TEST_F(Rebuild, ReplacesOneSubSoundAndKeepsTheOther)
{
    const std::vector<std::int16_t> tone = Ramp(80, 5);
    WriteSound(dir / "new.flac", tone, 1, 44100, SF_FORMAT_FLAC);
    const ProcessResult r
        = Extract({"--replace", "1=" + (dir / "new.flac"), "-o", dir / "out", bank});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\t1 shot\tReplaced by " + (dir / "new.flac") + "; warning: "),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\tmusic.fsb\tSaved\n"), std::string::npos) << r.out;
    const std::string rebuilt = dir / "out/music.fsb";
    const std::vector<std::int16_t> intro = Ramp(100, 1);
    EXPECT_EQ(Samples(rebuilt, 0), std::vector<short>(intro.begin(), intro.end()));
    EXPECT_EQ(Samples(rebuilt, 1), std::vector<short>(tone.begin(), tone.end()));
    EXPECT_EQ(ReadFileBytes(bank),
        BuildFsb5Pcm16({{"intro", 1, Ramp(100, 1)}, {"shot", 1, Ramp(50, 2)}}));
}

TEST_F(Rebuild, ConvertsRateAndChannelsAndSaysSo)
{
    std::vector<std::int16_t> stereo(2 * 2205, 1000); // 0.1 s at 22050 Hz
    WriteSound(dir / "stereo.wav", stereo, 2, 22050);
    const ProcessResult r
        = Extract({"--replace", "0=" + (dir / "stereo.wav"), "-o", dir / "out", bank});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("(from 22050 Hz, 2 channels)"), std::string::npos) << r.out;
    const std::vector<short> samples = Samples(dir / "out/music.fsb", 0);
    EXPECT_NEAR(static_cast<double>(samples.size()), 4410.0, 2.0);
}

TEST_F(Rebuild, RefusalsWriteNothing)
{
    WriteSound(dir / "ok.wav", Ramp(10, 3), 1, 44100);
    WriteBytes(dir / "noise.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    WriteSound(dir / "empty.wav", {}, 1, 44100);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* words;
    };
    const std::string out = dir / "out";
    const Case cases[] = {
        {"IndexOutOfRange", {"--replace", "2=" + (dir / "ok.wav"), "-o", out, bank},
            "there is no sub-sound 2: the bank holds 2"},
        {"NotAudio", {"--replace", "0=" + (dir / "noise.wav"), "-o", out, bank},
            "cannot be read as audio"},
        {"NoFrames", {"--replace", "0=" + (dir / "empty.wav"), "-o", out, bank}, "holds no audio"},
        {"OutputIsTheInputsFolder", {"--replace", "0=" + (dir / "ok.wav"), "-o", dir.Path(), bank},
            "the new bank would replace it"},
        {"MissingFile", {"--replace", "0=" + (dir / "gone.wav"), "-o", out, bank},
            "cannot be read as audio"},
    };
    const auto before = ReadFileBytes(bank);
    for (const Case& c : cases) {
        const ProcessResult r = Extract(c.args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.out.find(c.words), std::string::npos) << c.name << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
        EXPECT_EQ(ReadFileBytes(bank), before) << c.name;
    }
}

TEST_F(Rebuild, UsageErrors)
{
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{"--replace", "1", bank}, {"--replace", "x=a.wav", bank},
            {"--replace", "1=a.wav", bank, bank}, {"--replace", "1=a.wav", "--all", bank}}) {
        const ProcessResult r = Extract(args);
        EXPECT_EQ(r.status, 2) << args[1];
    }
}

TEST_F(Rebuild, FromAFolderOfExtractedFilesOnlyWhatChanged)
{
    const std::string extracted = dir / "extracted";
    ASSERT_EQ(Extract({"--all", "-o", extracted, bank}).status, 0);
    // "shot" edited and saved under another extension; "intro" left as extracted.
    std::filesystem::remove(extracted + "/shot");
    const std::vector<std::int16_t> edited = Ramp(30, 9);
    WriteSound(extracted + "/shot.wav", edited, 1, 44100);
    const ProcessResult r = Extract({"--replace-from", extracted, "-o", dir / "out", bank});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("0 intro"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t1 shot\tReplaced by " + extracted + "/shot.wav\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(Samples(dir / "out/music.fsb", 1), std::vector<short>(edited.begin(), edited.end()));
}
