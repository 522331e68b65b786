// corvane-extract --replace and --replace-from: a bank rebuilt from files on disk, read back
// through the command line's own extraction.
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/fsb5_ids.h"
#include "support/mpeg_frames.h"
#include "support/pcm_banks.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace cvetest;

namespace {

// Runs the extractor as its own process, so each test sees the exit status and output a user
// would.
ProcessResult Extract(const std::vector<std::string>& args)
{
    return RunProcess(CORVANE_EXTRACT_EXE, args, "");
}

/// A sound file of 16-bit samples (format: SF_FORMAT_WAV or SF_FORMAT_FLAC, as 16-bit PCM;
/// or a lossy format with its own subtype, Ogg Vorbis or MPEG Layer III).
void WriteSound(const std::string& path, const std::vector<std::int16_t>& samples, int channels,
    int rate, int format = SF_FORMAT_WAV)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    // A format that already has subtype bits, such as SF_FORMAT_OGG | SF_FORMAT_VORBIS, is kept as
    // given; a bare container such as SF_FORMAT_WAV becomes SF_FORMAT_WAV | SF_FORMAT_PCM_16.
    info.format = (format & SF_FORMAT_SUBMASK) ? format : format | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // In a void helper, ASSERT_NE returns from this function only; the failure is recorded and the
    // calling test goes on.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The count is in samples, not frames, so an interleaved stereo vector is passed with its
    // whole size.
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

class Rebuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts from the same two-sub-sound bank: "intro" at index 0 and "shot" at
        // index 1.
        bank = dir / "music.fsb";
        WriteBytes(bank, BuildFsb5Pcm16({{"intro", 1, Ramp(100, 1)}, {"shot", 1, Ramp(50, 2)}}));
    }
    /// The samples of sub-sound `index` of the bank at `path`, extracted.
    std::vector<short> Samples(const std::string& path, int index)
    {
        // Each call extracts into a new folder (x0, x1, ...), so the one-file check below sees
        // only this extraction.
        const std::string out = dir / ("x" + std::to_string(extractions++));
        const ProcessResult r = Extract({"--index", std::to_string(index), "-o", out, path});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const auto names = DirEntries(out);
        EXPECT_EQ(names.size(), 1u);
        // With no file, an empty vector comes back, so the caller's comparison fails instead of
        // names[0] being read out of range.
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
    // "1=file" swaps sub-sound 1 ("shot") for the FLAC file.
    const ProcessResult r
        = Extract({"--replace", "1=" + (dir / "new.flac"), "-o", dir / "out", bank});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The line must name the file and carry a warning after "; warning: ", but the warning's own
    // words are not pinned.
    EXPECT_NE(r.out.find("\t1 shot\tReplaced by " + (dir / "new.flac") + "; warning: "),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\tmusic.fsb\tSaved\n"), std::string::npos) << r.out;
    const std::string rebuilt = dir / "out/music.fsb";
    const std::vector<std::int16_t> intro = Ramp(100, 1);
    EXPECT_EQ(Samples(rebuilt, 0), std::vector<short>(intro.begin(), intro.end()));
    EXPECT_EQ(Samples(rebuilt, 1), std::vector<short>(tone.begin(), tone.end()));
    // The input bank is left byte for byte as built; only the copy in the output folder changes.
    EXPECT_EQ(ReadFileBytes(bank),
        BuildFsb5Pcm16({{"intro", 1, Ramp(100, 1)}, {"shot", 1, Ramp(50, 2)}}));
}

TEST_F(Rebuild, ConvertsRateAndChannelsAndSaysSo)
{
    // 4410 interleaved values are 2205 frames per channel, or 0.1 s at 22050 Hz.
    std::vector<std::int16_t> stereo(2 * 2205, 1000); // 0.1 s at 22050 Hz
    WriteSound(dir / "stereo.wav", stereo, 2, 22050);
    const ProcessResult r
        = Extract({"--replace", "0=" + (dir / "stereo.wav"), "-o", dir / "out", bank});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("(from 22050 Hz, 2 channels)"), std::string::npos) << r.out;
    const std::vector<short> samples = Samples(dir / "out/music.fsb", 0);
    // 2205 frames doubled in rate and mixed to one channel give about 4410 samples; 2 samples of
    // slack allow for the resampler's edges.
    EXPECT_NEAR(static_cast<double>(samples.size()), 4410.0, 2.0);
}

TEST_F(Rebuild, RefusalsWriteNothing)
{
    WriteSound(dir / "ok.wav", Ramp(10, 3), 1, 44100);
    // Nine bytes that no audio reader can open.
    WriteBytes(dir / "noise.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    // A valid WAV header with zero frames, which is refused for a different reason than noise.wav.
    WriteSound(dir / "empty.wav", {}, 1, 44100);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* words;
    };
    const std::string out = dir / "out";
    // Each case names the words its refusal must print; OutputIsTheInputsFolder writes to the
    // folder that holds the bank, so the new bank would overwrite the input.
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
        // A refusal exits with 1, apart from the usage errors below, which exit with 2.
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.out.find(c.words), std::string::npos) << c.name << ": " << r.out;
        // A refusal creates no output folder at all, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
        EXPECT_EQ(ReadFileBytes(bank), before) << c.name;
    }
}

TEST_F(Rebuild, UsageErrors)
{
    // In order: an index with no "=file", an index that is not a number, two banks, --replace with
    // --all, and --replace-from with --names.
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{"--replace", "1", bank}, {"--replace", "x=a.wav", bank},
            {"--replace", "1=a.wav", bank, bank}, {"--replace", "1=a.wav", "--all", bank},
            {"--replace-from", dir.Path(), "--names", "event", bank}}) {
        const ProcessResult r = Extract(args);
        // args[1] labels the case; every case has at least two arguments.
        EXPECT_EQ(r.status, 2) << args[1];
    }
}

TEST_F(Rebuild, FromAFolderOfExtractedFilesOnlyWhatChanged)
{
    const std::string extracted = dir / "extracted";
    // Extracts every sub-sound, giving the folder that --replace-from compares against.
    ASSERT_EQ(Extract({"--all", "-o", extracted, bank}).status, 0);
    // "shot" edited and saved under another extension; "intro" left as extracted.
    std::filesystem::remove(extracted + "/shot");
    const std::vector<std::int16_t> edited = Ramp(30, 9);
    // "shot" holds different samples at the same rate and channel count, so it should be taken in
    // without conversion.
    WriteSound(extracted + "/shot.wav", edited, 1, 44100);
    const ProcessResult r = Extract({"--replace-from", extracted, "-o", dir / "out", bank});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Sub-sounds whose files are unchanged get no output line at all.
    EXPECT_EQ(r.out.find("0 intro"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t1 shot\tReplaced by " + extracted + "/shot.wav\n"), std::string::npos)
        << r.out;
    // A PCM bank keeps the edited samples exactly, with no lossy step between.
    EXPECT_EQ(Samples(dir / "out/music.fsb", 1), std::vector<short>(edited.begin(), edited.end()));
}

namespace {

/// What --replace-from is tried on: a bank of three sub-sounds ("a", "b", "c"), extracted
/// with --format `format`, the file of "b" written anew in the kind extraction gave it.
struct FromFolderCase {
    const char* name;
    const char* format;
    // A function rather than bytes, so each instance builds its bank only when run.
    std::function<std::vector<unsigned char>()> bank;
    // The extension --format gives each extracted file, which the test looks for.
    const char* extension; ///< of the files extraction writes
    int sndfileFormat; ///< the edited file's, for libsndfile
};

std::vector<unsigned char> VorbisBank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    for (const char* name : {"a", "b", "c"}) {
        // The last argument differs for each name (5000, 6000, 7000), so the three streams are not
        // identical.
        const EncodedVorbis stream = encodeTone(2, 44100, 0.4f, 5000 + 1000 * (name[0] - 'a'));
        // Each Vorbis sub-sound carries a chunk holding its stream's setup CRC alongside the
        // encoded data.
        bank.subs.push_back({name, 8, 1, stream.info.frames, stream.data,
            {fsb5U32Chunk(fsb5::kChunkVorbis, stream.info.vorbisSetupCrc)}});
    }
    return buildFsb5(bank);
}

std::vector<unsigned char> MpegBank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecMpeg;
    for (const char* name : {"a", "b", "c"}) {
        // "a", "b" and "c" get 10, 15 and 20 frames; at 1152 samples to an MPEG Layer III frame,
        // "a" holds 11520 samples.
        const std::size_t frames = 10 + 5 * static_cast<std::size_t>(name[0] - 'a');
        bank.subs.push_back({name, 8, 1, frames * 1152, silentMpegFrames(frames), {}});
    }
    return buildFsb5(bank);
}

/// MPEG at 11000 Hz, a rate MPEG has not: new sounds are encoded at 11025 Hz, and the files
/// extracted at 11000 Hz must still count as unchanged.
std::vector<unsigned char> MpegBankAt11000Hz()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecMpeg;
    for (const char* name : {"a", "b", "c"})
        bank.subs.push_back({name, 2, 1, 10 * 1152, silentMpegFrames(10), {}});
    return buildFsb5(bank);
}

std::vector<unsigned char> PcmBank()
{
    return BuildFsb5Pcm16({{"a", 1, Ramp(300, 1)}, {"b", 2, Ramp(400, 2)}, {"c", 1, Ramp(500, 3)}});
}

/// Each WAV file an extraction of every sub-sound of `bank` writes, by name.
std::map<std::string, std::vector<unsigned char>> ExtractedWavs(
    const std::string& bank, const std::string& out)
{
    std::map<std::string, std::vector<unsigned char>> files;
    // A default extraction writes WAV files, which the "a.wav" keys below rely on.
    const ProcessResult r = Extract({"--all", "-o", out, bank});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& name : DirEntries(out)) {
        // Keyed by file name, so two banks are compared sub-sound by sub-sound.
        files[name] = ReadFileBytes(out + "/" + name);
    }
    return files;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search restarts one past each match, so overlaps count: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class RebuildFromFolder : public ::testing::TestWithParam<FromFolderCase> { };

} // namespace

TEST_P(RebuildFromFolder, AnUneditedExtractIsUnchangedAndOnlyTheEditedFileReplaces)
{
    const FromFolderCase& c = GetParam();
    TempDir dir;
    const std::string bank = dir / "sounds.fsb";
    WriteBytes(bank, c.bank());
    const std::string extracted = dir / "extracted";
    // Extracts in the case's format, which sets the kind of file later read back.
    const ProcessResult first = Extract({"--all", "--format", c.format, "-o", extracted, bank});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(std::filesystem::exists(extracted + "/" + name + c.extension)) << name;
    }

    // Left as extracted, nothing differs.
    const ProcessResult none = Extract({"--replace-from", extracted, "-o", dir / "none", bank});
    // An untouched folder reports that nothing is to be replaced and writes no bank.
    EXPECT_NE(none.out.find("nothing to replace"), std::string::npos) << none.out << none.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none/sounds.fsb"));

    // A tagger's new title changes no audio.
    if (std::string(c.extension) == ".mp3") {
        std::vector<unsigned char> tagged = ReadFileBytes(extracted + "/c.mp3");
        const std::string_view frame = "TIT2";
        const auto title = std::search(tagged.begin(), tagged.end(), frame.begin(), frame.end());
        ASSERT_NE(title, tagged.end());
        *(title + 11) = 'Z'; // the title's first letter (frame header, encoding byte)
        WriteBytes(extracted + "/c.mp3", tagged);
    }

    // "b" edited: a tone, saved in the same kind of file.
    const std::string edited = extracted + "/b" + c.extension;
    std::vector<std::int16_t> tone;
    const int channels = 2;
    // 4000 stereo frames of a sine at 44100 Hz, the same value in both channels.
    for (int i = 0; i < 4000; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
        tone.insert(tone.end(), {v, v});
    }
    // The extracted file is deleted first, so the edited one is written from nothing rather than
    // over it.
    std::filesystem::remove(edited);
    WriteSound(edited, tone, channels, 44100, c.sndfileFormat);

    const ProcessResult r = Extract({"--replace-from", extracted, "-o", dir / "out", bank});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Exactly one replacement: "a", and "c" with its changed tag, count as unchanged.
    EXPECT_EQ(Count(r.out, "\tReplaced by "), 1u) << r.out;
    EXPECT_NE(r.out.find("\t1 b\tReplaced by " + edited), std::string::npos) << r.out;

    // Both banks are read back as WAV, so the check covers the decoded sound and not the bank's
    // encoded bytes.
    const auto before = ExtractedWavs(bank, dir / "before");
    const auto after = ExtractedWavs(dir / "out/sounds.fsb", dir / "after");
    EXPECT_EQ(after.at("a.wav"), before.at("a.wav"));
    // "c" decodes to the same bytes as before, so the retag really left its audio alone.
    EXPECT_EQ(after.at("c.wav"), before.at("c.wav"));
    EXPECT_NE(after.at("b.wav"), before.at("b.wav"));
}

// The lambda turns each case's name into its test name, such as
// Formats/RebuildFromFolder/OriginalMp3.
INSTANTIATE_TEST_SUITE_P(Formats, RebuildFromFolder,
    ::testing::Values(FromFolderCase{"WavOfPcm", "wav", PcmBank, ".wav", SF_FORMAT_WAV},
        FromFolderCase{"FlacOfPcm", "flac", PcmBank, ".flac", SF_FORMAT_FLAC},
        FromFolderCase{"WavOfVorbis", "wav", VorbisBank, ".wav", SF_FORMAT_WAV},
        FromFolderCase{"FlacOfMpeg", "flac", MpegBank, ".flac", SF_FORMAT_FLAC},
        FromFolderCase{
            "WavOfMpegWhoseRateChanges", "wav", MpegBankAt11000Hz, ".wav", SF_FORMAT_WAV},
        FromFolderCase{
            "OriginalOgg", "original", VorbisBank, ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        FromFolderCase{"OriginalMp3", "original", MpegBank, ".mp3",
            SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RebuildLibraries, TheEncodersAreLoadedOnlyByARebuild)
{
    TempDir dir;
    const std::string mpeg = dir / "mpeg.fsb";
    const std::string vorbis = dir / "vorbis.fsb";
    WriteBytes(mpeg, MpegBank());
    WriteBytes(vorbis, VorbisBank());
    // The dynamic loader names every library it loads (LD_DEBUG=libs) on standard error.
    const auto loaded = [](std::vector<std::string> args) {
        // env starts the extractor with LD_DEBUG=libs set, so the glibc loader lists every library
        // it loads on standard error.
        args.insert(args.begin(), {"LD_DEBUG=libs", CORVANE_EXTRACT_EXE});
        return RunProcess("/usr/bin/env", args, "").err;
    };
    // Version, listing, WAV extraction and original-format extraction must not load either
    // encoder.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
             {"--list", mpeg, vorbis}, {"--all", "-o", dir / "wav", mpeg, vorbis},
             {"--all", "--format", "original", "-o", dir / "original", mpeg, vorbis}}) {
        const std::string err = loaded(args);
        EXPECT_EQ(err.find("libmp3lame"), std::string::npos) << args[0];
        EXPECT_EQ(err.find("libvorbisenc"), std::string::npos) << args[0];
    }
    // 4410 stereo frames of a constant value: a short, valid sound to rebuild from.
    std::vector<std::int16_t> tone(2 * 4410, 500);
    WriteSound(dir / "tone.wav", tone, 2, 44100);
    const std::string err
        = loaded({"--replace", "0=" + (dir / "tone.wav"), "-o", dir / "out", vorbis});
    // Rebuilding a Vorbis bank has to encode Vorbis, so this run must load libvorbisenc.
    EXPECT_NE(err.find("libvorbisenc"), std::string::npos);
}
