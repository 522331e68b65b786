/*
 * Tests for the WAV writer: the one-call WriteWavFile and the incremental WavFileWriter (WritePcm,
 * then Finish). They check that header fields follow from the engine's channel count, bit depth
 * and frequency, and that bad formats throw WavCreateError before any file exists. They check that
 * the size fields match the PCM written in one or more pieces, and that a libsndfile-based reader
 * reads back the same samples. A new file replaces the old one only once finished; an abandoned,
 * failed or full-disk write leaves the older file and no other entry. With a folder descriptor,
 * the file is made inside that folder whatever the path now points to.
 */
#include "export/WavWriter.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"
#include "support/wav_file.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

using corvane::WavCreateError;
using corvane::WavFileWriter;
using corvane::WavFormat;
using corvane::WavWriteError;
using corvane::WriteWavFile;
using cvetest::DirEntries;
using cvetest::ReadFileBytes;
using cvetest::ReadWavSamples;
using cvetest::TempDir;
using cvetest::TinyDisk;
using cvetest::WavSamples;

namespace {

// Little-endian 32-bit read; the caller makes sure at + 3 is inside the buffer.
std::uint32_t U32At(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
        | (static_cast<std::uint32_t>(b[at + 2]) << 16)
        | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Little-endian 16-bit read of bytes at and at + 1.
std::uint16_t U16At(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The four bytes at `at` as text, to compare with chunk tags such as "RIFF" or "fmt ".
std::string TagAt(const std::vector<unsigned char>& b, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// A repeatable non-constant pattern of (i * 37 + 11) & 0xFF: 11, 48, 85, and so on. Since 37 is
// odd, each run of 256 bytes holds every value once.
std::vector<unsigned char> Bytes(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
    }
    return v;
}

} // namespace

// Block align is channels * bits / 8 and the byte rate is rate * block align. For example, 6
// channels of 16 bits give a block of 12 and 12 * 48000 = 576000. Stereo 8-bit at 3642 Hz gives 2
// and 7284.
TEST(WavWriter, HeaderFieldsFollowTheEngineFormat)
{
    struct Case {
        int channels, bits;
        float frequency;
        std::uint16_t blockAlign;
        std::uint32_t rate, bytesPerSecond;
    };
    const Case cases[] = {
        {1, 16, 44100.0f, 2, 44100, 88200}, {2, 16, 22050.0f, 4, 22050, 88200},
        {2, 16, 22050.7f, 4, 22050, 88200}, // truncated, not rounded
        {2, 8, 3642.0f, 2, 3642, 7284}, {1, 24, 48000.0f, 3, 48000, 144000},
        {6, 16, 48000.0f, 12, 48000, 576000},
        {0x10001, 16, 8000.0f, 2, 8000, 16000}, // only the low 16 bits of the count
    };
    // One path serves every case; each write replaces the previous case's file.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.channels << " ch, " << c.bits << " bits, " << c.frequency << " Hz");
        const std::string path = dir / "out.wav";
        const auto pcm = Bytes(12);
        WriteWavFile(path, c.channels, c.bits, c.frequency, pcm.data(), pcm.size());
        const auto b = ReadFileBytes(path);
        // The 44-byte header followed by the 12 PCM bytes.
        ASSERT_EQ(b.size(), 44u + 12u);
        EXPECT_EQ(TagAt(b, 0), "RIFF");
        EXPECT_EQ(TagAt(b, 8), "WAVE");
        EXPECT_EQ(TagAt(b, 12), "fmt ");
        // The fmt chunk is 16 bytes long with format tag 1, plain PCM, whatever the case.
        EXPECT_EQ(U32At(b, 16), 16u);
        EXPECT_EQ(U16At(b, 20), 1u);
        EXPECT_EQ(U16At(b, 22), static_cast<std::uint16_t>(c.channels & 0xFFFF));
        EXPECT_EQ(U32At(b, 24), c.rate);
        EXPECT_EQ(U32At(b, 28), c.bytesPerSecond);
        EXPECT_EQ(U16At(b, 32), c.blockAlign);
        EXPECT_EQ(U16At(b, 34), static_cast<std::uint16_t>(c.bits));
        EXPECT_EQ(TagAt(b, 36), "data");
    }
}

// Each bad format must throw before anything is created. A channel count of 0x10000 counts as
// none, and NaN is refused as 0 Hz. 65535 channels of 32 bits make a block of 262140 bytes, past
// 16 bits. 2 channels of 16 bits at 2^31 Hz make a byte rate of 2^33, past 32 bits.
TEST(WavWriter, InconsistentHeadersAreRefusedBeforeAnyFileExists)
{
    const struct {
        int channels, bits;
        float frequency;
        const char* reason;
    } cases[] = {
        {0, 16, 44100.0f, "The format has no channels"},
        {0x10000, 16, 44100.0f, "The format has no channels"}, // low 16 bits: 0
        {1, 12, 44100.0f, "The format has 12 bits per sample"},
        {1, 16, 0.0f, "The format has a rate of 0 Hz"},
        {1, 16, std::numeric_limits<float>::quiet_NaN(), "The format has a rate of 0 Hz"},
        {65535, 32, 8000.0f, "The block of 65535 channels does not fit the header"},
        {2, 16, 2147483648.0f, "The byte rate of 2 channels at 2147483648 Hz does not fit"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string path = dir / "refused.wav";
        const auto pcm = Bytes(8);
        try {
            WriteWavFile(path, c.channels, c.bits, c.frequency, pcm.data(), pcm.size());
            ADD_FAILURE() << "written";
        } catch (const WavCreateError& e) {
            const std::string expected = "Cannot create file \"" + path + "\". " + c.reason;
            // Only the beginning is compared, so the message may go on after the reason.
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        }
        // Checked after every case: a refused format leaves not even a temporary file in the
        // folder.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

// The RIFF size at offset 4 is n + 36, the file minus its first 8 bytes. The data size at offset
// 40 is n. For example, 100001 PCM bytes give 100037 and 100001. Odd sizes 1 and 3 add no pad
// byte, since the file is exactly n + 44 bytes.
TEST(WavWriter, SizeFieldsDescribeTheBytesWritten)
{
    TempDir dir;
    for (std::size_t n :
        {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{100001}}) {
        SCOPED_TRACE(n);
        const std::string path = dir / "sizes.wav";
        const auto pcm = Bytes(n);
        WriteWavFile(path, 2, 16, 44100.0f, pcm.data(), pcm.size());
        const auto b = ReadFileBytes(path);
        ASSERT_EQ(b.size(), n + 44);
        EXPECT_EQ(U32At(b, 4), n + 36);
        EXPECT_EQ(U32At(b, 40), n);
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), b.begin() + 44)) << "PCM bytes changed";
    }
}

// Pieces of 600 and 400 bytes must end up as one data chunk of 1000 bytes, in order. Finish runs
// inside the block, before the file is read.
TEST(WavWriter, PcmWrittenInPiecesLandsInOrder)
{
    TempDir dir;
    const auto pcm = Bytes(1000);
    {
        WavFileWriter w(dir / "pieces.wav", WavFormat::FromEngine(1, 16, 8000.0f));
        w.WritePcm(pcm.data(), 600);
        w.WritePcm(pcm.data() + 600, 400);
        w.Finish();
    }
    const auto b = ReadFileBytes(dir / "pieces.wav");
    ASSERT_EQ(b.size(), 1044u);
    EXPECT_EQ(U32At(b, 40), 1000u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), b.begin() + 44));
}

// 2205 stereo frames are 4410 samples, written as 8820 bytes. The values (i * 97 mod 65536) -
// 32768 sweep the whole 16-bit range, so a swapped or shifted byte would change the samples read
// back.
TEST(WavWriter, IndependentReaderAgrees)
{
    TempDir dir;
    const int frames = 2205;
    std::vector<std::int16_t> samples(2 * frames);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 97 % 65536) - 32768);
    }
    const std::string path = dir / "round.wav";
    WriteWavFile(path, 2, 16, 22050.0f, samples.data(), samples.size() * 2);

    const std::optional<WavSamples> back = ReadWavSamples(path);
    // On failure, sf_strerror(nullptr) gives libsndfile's last error as the failure message.
    ASSERT_TRUE(back) << sf_strerror(nullptr);
    EXPECT_EQ(back->info.channels, 2);
    EXPECT_EQ(back->info.samplerate, 22050);
    EXPECT_EQ(back->info.frames, frames);
    EXPECT_EQ(back->info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(back->samples, samples);
}

// Writing 10 bytes over a 5000-byte file must give exactly 54 bytes, with no old tail left behind,
// and the folder must hold only that one name.
TEST(WavWriter, ReplacesAnOlderFileAndLeavesNothingElse)
{
    TempDir dir;
    const std::string path = dir / "same name";
    const auto big = Bytes(5000);
    WriteWavFile(path, 1, 16, 44100.0f, big.data(), big.size());
    const auto small = Bytes(10);
    WriteWavFile(path, 1, 16, 44100.0f, small.data(), small.size());
    EXPECT_EQ(ReadFileBytes(path).size(), 54u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"same name"});
}

// The writer is dropped without Finish: the older file must be unchanged byte for byte, and
// nothing else may be left in the folder.
TEST(WavWriter, UnfinishedFileNeverAppearsUnderTheTargetName)
{
    TempDir dir;
    const std::string path = dir / "keep.wav";
    const auto old = Bytes(20);
    WriteWavFile(path, 1, 16, 44100.0f, old.data(), old.size());
    const auto before = ReadFileBytes(path);
    {
        WavFileWriter w(path, WavFormat::FromEngine(2, 16, 48000.0f));
        const auto pcm = Bytes(300);
        w.WritePcm(pcm.data(), pcm.size());
        // Destroyed without Finish, as when an exception unwinds the export.
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.wav"});
}

// The message is exactly the quoted path followed by strerror of the system error: ENOENT for a
// missing parent folder, EISDIR when the path is a folder. Only the folder itself may remain
// afterwards.
TEST(WavWriter, CreationFailureNamesThePathInQuotesAndTheSystemReason)
{
    TempDir dir;
    struct Case {
        std::string path;
        int error;
    };
    std::filesystem::create_directory(dir / "a folder");
    const Case cases[] = {
        {dir / "missing/x.wav", ENOENT},
        {dir / "a folder", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            WriteWavFile(c.path, 1, 16, 44100.0f, nullptr, 0);
            ADD_FAILURE() << "no exception";
        } catch (const WavCreateError& e) {
            EXPECT_EQ(std::string(e.what()),
                "Cannot create file \"" + c.path + "\". " + std::strerror(c.error));
        }
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a folder"});
}

// The test is skipped when the small disk cannot be mounted. Writing 256 KiB must fail with
// WavWriteError naming the quoted path and strerror(ENOSPC), keep the older full.wav as it was,
// and leave no partial file beside it.
TEST(WavWriter, FullDiskFailsNamesTheFileAndLeavesNoFile)
{
    TinyDisk disk(64);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "full-disk case not run: " << disk.Reason();
    }
    const std::string old = disk.Dir() + "/full.wav";
    const auto oldPcm = Bytes(8);
    WriteWavFile(old, 1, 16, 44100.0f, oldPcm.data(), oldPcm.size());
    const auto before = ReadFileBytes(old);

    const auto pcm = Bytes(256 * 1024);
    try {
        WriteWavFile(old, 1, 16, 44100.0f, pcm.data(), pcm.size());
        ADD_FAILURE() << "a write past the end of the disk succeeded";
    } catch (const WavWriteError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\"" + old + "\""), std::string::npos) << what;
        EXPECT_NE(what.find(std::strerror(ENOSPC)), std::string::npos) << what;
    }
    EXPECT_EQ(ReadFileBytes(old), before) << "the older file was touched";
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(disk.Dir())) {
        entries.push_back(e.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"full.wav"}) << "incomplete file left behind";
}

// Given its folder's descriptor, a writer makes, completes and abandons its file in that
// folder, whatever the path's folders are now (renamed, or a link put in their place).
TEST(WavWriter, InAFolderByDescriptorThePathOnlyNamesTheFile)
{
    // The descriptor is opened on "real" before that folder is renamed to "moved" and "real" is
    // replaced by a link to "elsewhere". The path now leads elsewhere, while the descriptor still
    // refers to the moved folder.
    TempDir dir;
    std::filesystem::create_directories(dir / "real");
    const int folder = ::open((dir / "real").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    std::filesystem::rename(dir / "real", dir / "moved");
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "real");
    {
        // kept.wav must land in "moved", the descriptor's folder, at 44 + 10 = 54 bytes. The
        // unfinished second writer must leave nothing anywhere.
        WavFileWriter w(dir / "real/kept.wav", WavFormat::FromEngine(1, 16, 8000.0f), folder);
        const auto pcm = Bytes(10);
        w.WritePcm(pcm.data(), pcm.size());
        w.Finish();
        WavFileWriter abandoned(
            dir / "real/dropped.wav", WavFormat::FromEngine(1, 16, 8000.0f), folder);
    }
    ::close(folder);
    // The descriptor is closed only after the block ends, so both writers, the abandoned one
    // included, have finished their work through it first.
    EXPECT_EQ(DirEntries(dir / "moved"), std::vector<std::string>{"kept.wav"});
    EXPECT_EQ(ReadFileBytes(dir / "moved/kept.wav").size(), 54u);
    // Nothing may reach the folder the path now points to.
    EXPECT_TRUE(DirEntries(dir / "elsewhere").empty());
}
