// Reading sub-sounds in pieces through the public interface: the same PCM as the whole
// decode a lock hands out, for every sub-sound of the real banks, and streams as handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "soundengine/soundengine.h"
#include "soundengine/testing.h"
#include "support/allocation_probe.h"
#include "support/bank_builder.h"
#include "support/corpus.h"
#include "support/fsb5_ids.h"

using cvetest::CorpusFile;
using cvetest::CorpusFiles;
using cvetest::CorpusFileTestName;

namespace {

std::vector<std::uint8_t> lockedPcm(EngineSound sub)
{
    std::uint32_t length = 0;
    EXPECT_EQ(FMOD_Sound_GetLength(sub, &length, ENGINE_UNIT_PCMBYTES), ENGINE_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    if (FMOD_Sound_Lock(sub, 0, length, &p1, &p2, &n1, &n2) != ENGINE_OK)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(p1);
    std::vector<std::uint8_t> out(bytes, bytes + n1);
    FMOD_Sound_Unlock(sub, p1, p2, n1, n2);
    return out;
}

std::vector<std::uint8_t> streamedPcm(EngineStream stream, std::uint32_t piece)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(piece);
    for (;;) {
        std::uint32_t got = 0;
        if (Engine_Stream_Read(stream, buffer.data(), piece, &got) != ENGINE_OK || got == 0)
            return out;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(out.size()), buffer.begin(),
            buffer.begin() + got);
    }
}

// Every sub-sound of both corpora, a file at a time, each in pieces of one of several odd
// sizes (in bytes; the stream takes the whole frames they hold), to exactly its whole decode.
class StreamCorpus : public ::testing::TestWithParam<CorpusFile> { };
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StreamCorpus);

TEST(StreamCorpusFiles, ArePresent)
{
    if (CorpusFiles().empty())
        GTEST_SKIP() << "skipped: no corpus files under " << CORVANE_SHARED_DIR;
    // Enough sub-sounds to stand for the real banks: the cases below take them a file at a time.
    EngineSystem system;
    ASSERT_EQ(FMOD_System_Create(&system), ENGINE_OK);
    int total = 0;
    for (const CorpusFile& file : CorpusFiles()) {
        EngineSound bank;
        if (FMOD_System_CreateSound(system, file.path().c_str(), 0, nullptr, &bank) != ENGINE_OK)
            continue;
        int count = 0;
        ASSERT_EQ(FMOD_Sound_GetNumSubSounds(bank, &count), ENGINE_OK);
        total += count;
    }
    FMOD_System_Release(system);
    EXPECT_GT(total, 1000);
}

TEST_P(StreamCorpus, EverySubSoundStreamsToItsWholeDecode)
{
    const std::string path = GetParam().path();
    const std::uint32_t pieces[] = {4099, 65537, 1 << 20, 6};
    EngineSystem system;
    ASSERT_EQ(FMOD_System_Create(&system), ENGINE_OK);
    EngineSound bank;
    const EngineResult opened
        = FMOD_System_CreateSound(system, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &bank);
    if (opened != ENGINE_OK) {
        FMOD_System_Release(system);
        GTEST_SKIP() << GetParam().file << " does not open: " << EngineResultText(opened);
    }
    int count = 0;
    ASSERT_EQ(FMOD_Sound_GetNumSubSounds(bank, &count), ENGINE_OK);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EngineSound sub;
        EngineStream stream;
        const EngineResult fetched = FMOD_Sound_GetSubSound(bank, i, &sub);
        ASSERT_EQ(Engine_Sound_OpenStream(bank, i, &stream), fetched);
        if (fetched != ENGINE_OK)
            continue;
        int channels = 0, bits = 0, rate = 0;
        std::uint64_t frames = 0;
        ASSERT_EQ(Engine_Stream_GetFormat(stream, &channels, &bits, &rate, &frames), ENGINE_OK);
        EngineSoundType type;
        EngineSoundFormat format;
        int subChannels = 0, subBits = 0;
        ASSERT_EQ(FMOD_Sound_GetFormat(sub, &type, &format, &subChannels, &subBits), ENGINE_OK);
        EXPECT_EQ(channels, subChannels);
        EXPECT_EQ(bits, subBits);
        const std::vector<std::uint8_t> whole = lockedPcm(sub);
        EXPECT_EQ(whole.size(), frames * static_cast<std::uint64_t>(channels) * (bits / 8));
        // The smallest piece would take long on music: it reads the first sub-sounds only.
        const std::uint32_t piece = pieces[i % (i < 8 ? 4 : 3)];
        EXPECT_TRUE(streamedPcm(stream, piece) == whole) << "in pieces of " << piece;
        EXPECT_EQ(Engine_Stream_Release(stream), ENGINE_OK);
    }
    // Locked sub-sounds hold their whole decode until the bank goes.
    FMOD_Sound_Release(bank);
    FMOD_System_Release(system);
    EXPECT_EQ(EngineTesting_LiveObjects().streams, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, StreamCorpus, ::testing::ValuesIn(CorpusFiles()),
    [](const ::testing::TestParamInfo<CorpusFile>& p) { return CorpusFileTestName(p.param); });

struct OpenBank {
    EngineSystem system;
    EngineSound bank;
};

// A mono PCM16 bank of `seconds` of a ramp, opened from memory.
OpenBank openPcmBank(double seconds)
{
    cvetest::Fsb5Bank built;
    cvetest::Fsb5Sub sub;
    sub.name = "ramp";
    sub.frames = static_cast<std::uint64_t>(seconds * 44100);
    for (std::uint64_t f = 0; f < sub.frames; ++f) {
        sub.data.push_back(static_cast<std::uint8_t>(f));
        sub.data.push_back(static_cast<std::uint8_t>(f >> 8));
    }
    built.subs.push_back(sub);
    const cvetest::Bytes bytes = cvetest::buildFsb5(built);
    OpenBank open{};
    EXPECT_EQ(FMOD_System_Create(&open.system), ENGINE_OK);
    EXPECT_EQ(Engine_System_CreateSoundFromMemory(
                  open.system, bytes.data(), bytes.size(), "ramp.fsb", &open.bank),
        ENGINE_OK);
    return open;
}

TEST(Stream, ReadsSeeksAndRefusesWhatItCannotDo)
{
    const OpenBank open = openPcmBank(0.5);
    EngineStream stream;
    EXPECT_EQ(Engine_Sound_OpenStream(open.bank, 1, &stream), ENGINE_ERR_SUBSOUND_INDEX);
    EXPECT_EQ(Engine_Sound_OpenStream(open.bank, 0, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(Engine_Sound_OpenStream(open.bank, 0, &stream), ENGINE_OK);

    std::uint8_t buffer[7];
    std::uint32_t got = 0;
    EXPECT_EQ(Engine_Stream_Read(stream, buffer, 1, &got), ENGINE_ERR_INVALID_ARGUMENT)
        << "less than a frame";
    // Seven bytes hold three frames.
    ASSERT_EQ(Engine_Stream_Read(stream, buffer, 7, &got), ENGINE_OK);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(buffer[2], 1);
    ASSERT_EQ(Engine_Stream_Seek(stream, 300), ENGINE_OK);
    ASSERT_EQ(Engine_Stream_Read(stream, buffer, 2, &got), ENGINE_OK);
    EXPECT_EQ(buffer[0] | (buffer[1] << 8), 300);
    EXPECT_EQ(Engine_Stream_Seek(stream, 22051), ENGINE_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(Engine_Stream_Seek(stream, 22050), ENGINE_OK);
    ASSERT_EQ(Engine_Stream_Read(stream, buffer, 2, &got), ENGINE_OK);
    EXPECT_EQ(got, 0u) << "at the end";

    // A stream goes with its bank; the handle is refused from then on.
    EngineStream second;
    ASSERT_EQ(Engine_Sound_OpenStream(open.bank, 0, &second), ENGINE_OK);
    EXPECT_EQ(Engine_Stream_Release(second), ENGINE_OK);
    EXPECT_EQ(Engine_Stream_Release(second), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(EngineTesting_LiveObjects().streams, 1);
    EXPECT_EQ(FMOD_Sound_Release(open.bank), ENGINE_OK);
    EXPECT_EQ(EngineTesting_LiveObjects().streams, 0);
    EXPECT_EQ(Engine_Stream_Read(stream, buffer, 2, &got), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(Engine_Stream_Release(stream), ENGINE_ERR_INVALID_HANDLE);
    FMOD_System_Release(open.system);
}

// Reads are worth making large only where each copies the bank's bytes straight into the
// caller's buffer (PCM stored as a WAV file holds it); a decoded stream asks for less.
TEST(Stream, ReadSizeIsLargeOnlyWhereTheStoredBytesAreCopiedStraight)
{
    const struct {
        const char* what;
        std::uint32_t codec;
        std::uint32_t frameBytes;
        std::uint32_t size;
    } cases[] = {
        {"PCM8", cvetest::fsb5::kCodecPcm8, 1, 128u << 10},
        {"PCM16", cvetest::fsb5::kCodecPcm16, 2, 128u << 10},
        {"float PCM, converted", cvetest::fsb5::kCodecPcmFloat, 4, 64u << 10},
        {"IMA ADPCM, decoded", cvetest::fsb5::kCodecIma, 0, 64u << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cvetest::Fsb5Bank built;
        built.codec = c.codec;
        cvetest::Fsb5Sub sub;
        sub.name = "s";
        sub.frames = 64;
        // IMA: one block of 64 frames in 36 bytes.
        sub.data.assign(c.frameBytes == 0 ? 36 : 64 * c.frameBytes, 0);
        built.subs.push_back(sub);
        const cvetest::Bytes bytes = cvetest::buildFsb5(built);
        EngineSystem system;
        ASSERT_EQ(FMOD_System_Create(&system), ENGINE_OK);
        EngineSound bank;
        ASSERT_EQ(
            Engine_System_CreateSoundFromMemory(system, bytes.data(), bytes.size(), "s.fsb", &bank),
            ENGINE_OK);
        EngineStream stream;
        ASSERT_EQ(Engine_Sound_OpenStream(bank, 0, &stream), ENGINE_OK);
        std::uint32_t size = 0;
        EXPECT_EQ(Engine_Stream_GetReadSize(stream, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
        ASSERT_EQ(Engine_Stream_GetReadSize(stream, &size), ENGINE_OK);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(Engine_Stream_Release(stream), ENGINE_OK);
        EXPECT_EQ(Engine_Stream_GetReadSize(stream, &size), ENGINE_ERR_INVALID_HANDLE);
        FMOD_System_Release(system);
    }
}

// Reading a sound in pieces holds a window of its bytes (64 KiB at most), not the whole of
// it: a minute of PCM (5 MiB) costs about what a second does.
TEST(Stream, MemoryDoesNotGrowWithTheSoundsLength)
{
    std::size_t peaks[2] = {};
    const double seconds[2] = {1.0, 60.0};
    for (int k = 0; k < 2; ++k) {
        const OpenBank open = openPcmBank(seconds[k]);
        EngineStream stream;
        std::vector<std::uint8_t> buffer(64 * 1024);
        {
            cvetest::AllocationProbe probe;
            ASSERT_EQ(Engine_Sound_OpenStream(open.bank, 0, &stream), ENGINE_OK);
            std::uint32_t got = 0;
            std::uint64_t total = 0;
            do {
                ASSERT_EQ(Engine_Stream_Read(stream, buffer.data(),
                              static_cast<std::uint32_t>(buffer.size()), &got),
                    ENGINE_OK);
                total += got;
            } while (got > 0);
            EXPECT_EQ(total, static_cast<std::uint64_t>(seconds[k] * 44100) * 2);
            peaks[k] = probe.peak();
        }
        Engine_Stream_Release(stream);
        FMOD_System_Release(open.system);
    }
    EXPECT_LT(peaks[0], 512u << 10) << peaks[0];
    EXPECT_LT(peaks[1], 512u << 10) << peaks[1];
}

} // namespace
