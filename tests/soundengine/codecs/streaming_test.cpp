// Every codec's stream against its whole decode: read in pieces of any size, after a seek,
// and through a small window over the bank rather than the bytes in memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/decoder.h"
#include "soundengine/codecs/pcm_fixtures.h"
#include "soundengine/codecs/vorbis_fixtures.h"

namespace cve {
namespace {

using cvetest::randomBytes;
using cvetest::soundInfo;

// One stream fixture: a label for traces, the header fields, and the bytes the stream reads.
struct Case {
    const char* what;
    SubSoundInfo info;
    std::vector<std::uint8_t> data;
};

SubSoundInfo storedWhole(SubSoundInfo info)
{
    info.channelsStoredWhole = true;
    return info;
}

// Sets any one bool field, chosen by member pointer, on a copy of the info.
SubSoundInfo withFlag(SubSoundInfo info, bool SubSoundInfo::*flag)
{
    info.*flag = true;
    return info;
}

// Layer III frames of MPEG-1 44.1 kHz 128 kbit/s, the header then noise, padded to 420.
std::vector<std::uint8_t> mpegFrames(std::size_t count, unsigned seed)
{
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < count; ++i) {
        // Random content behind a real header: bytes 417 to 419 are zeroed, so each 420-byte unit
        // holds a 417-byte frame and 3 bytes of padding.
        std::vector<std::uint8_t> frame = randomBytes(420, seed + static_cast<unsigned>(i));
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x44;
        std::fill(frame.begin() + 417, frame.end(), 0);
        data.insert(data.end(), frame.begin(), frame.end());
    }
    return data;
}

std::vector<Case> cases()
{
    const cvetest::EncodedVorbis vorbis = cvetest::encodeTone(2, 44100, 0.4f, 30000);
    // Several fixtures end off a unit boundary on purpose. PCM16 stereo needs 80004 bytes for
    // 20001 frames but gets 80003, and the IMA, DSP and FADPCM data fall short of whole units by
    // 5, 3 and 100 bytes. "claiming more than its data" needs 10000 bytes but holds 6001.
    std::vector<Case> all = {
        {"PCM16 stereo, a partial last frame", soundInfo(Codec::Pcm16, 2, 20001, 80003),
            randomBytes(80003, 1)},
        {"PCM8 signed",
            withFlag(soundInfo(Codec::Pcm8, 1, 70000, 70000), &SubSoundInfo::pcm8Signed),
            randomBytes(70000, 2)},
        {"PCM24 big-endian, 3 channels",
            withFlag(soundInfo(Codec::Pcm24, 3, 9000, 81000), &SubSoundInfo::bigEndian),
            randomBytes(81000, 3)},
        {"PCM float", soundInfo(Codec::PcmFloat, 2, 10000, 80000), randomBytes(80000, 4)},
        {"PCM16 claiming more than its data", soundInfo(Codec::Pcm16, 1, 5000, 6001),
            randomBytes(6001, 5)},
        {"IMA stereo", soundInfo(Codec::ImaAdpcm, 2, 64 * 300, 72 * 300 - 5),
            randomBytes(72 * 300 - 5, 6)},
        {"IMA 6 channels", soundInfo(Codec::ImaAdpcm, 6, 64 * 50, 216 * 50),
            randomBytes(216 * 50, 7)},
        {"DSP stereo interleaved", soundInfo(Codec::DspAdpcm, 2, 14 * 900, 16 * 900 - 3),
            randomBytes(16 * 900 - 3, 8)},
        {"DSP stereo stored whole", storedWhole(soundInfo(Codec::DspAdpcm, 2, 14 * 700, 16 * 700)),
            randomBytes(16 * 700, 9)},
        {"PS mono", soundInfo(Codec::PsAdpcm, 1, 28 * 800, 16 * 800), randomBytes(16 * 800, 10)},
        {"PS stereo stored whole", storedWhole(soundInfo(Codec::PsAdpcm, 2, 28 * 600, 32 * 600)),
            randomBytes(32 * 600, 11)},
        {"FADPCM stereo, cut in a frame", soundInfo(Codec::Fadpcm, 2, 256 * 40, 280 * 40 - 100),
            randomBytes(280 * 40 - 100, 12)},
        {"MPEG stereo", soundInfo(Codec::Mpeg, 2, 1152 * 30, 420 * 30), mpegFrames(30, 13)},
        {"MPEG in two streams of 4 channels", soundInfo(Codec::Mpeg, 4, 1152 * 15, 420 * 30),
            mpegFrames(30, 14)},
        {"Vorbis stereo", vorbis.info, vorbis.data},
    };
    // The DSP fixtures need coefficients to make more than silence.
    for (Case& c : all) {
        if (c.info.codec == Codec::DspAdpcm) {
            // 16 coefficients per channel, from -4000 in steps of 700; the unsigned product wraps,
            // but the cast to int16 still gives -4000 for i = 0.
            for (std::uint32_t i = 0; i < 16 * c.info.channels; ++i)
                c.info.dspCoefficients.push_back(static_cast<std::int16_t>(i * 700 - 4000));
        }
    }
    return all;
}

std::unique_ptr<PcmStream> open(const Case& c, SoundData data)
{
    std::unique_ptr<PcmStream> stream;
    // A failed open is reported here, and the stream may come back null, which callers assert
    // against.
    EXPECT_EQ(codecEntry(c.info.codec)->open(c.info, std::move(data), stream), ENGINE_OK);
    return stream;
}

std::vector<std::uint8_t> readRest(PcmStream& stream, std::uint64_t piece)
{
    std::vector<std::uint8_t> out;
    // The buffer holds `piece` frames; `piece` must be above zero, since the loop ends only on a
    // read shorter than it.
    std::vector<std::uint8_t> buffer(piece * stream.frameBytes());
    for (;;) {
        const std::uint64_t got = stream.read(buffer.data(), piece);
        out.insert(out.end(), buffer.begin(),
            buffer.begin() + static_cast<std::ptrdiff_t>(got * stream.frameBytes()));
        // A read that fills the buffer exactly at the end is followed by one more read, which
        // returns 0 and ends the loop.
        if (got < piece)
            return out;
    }
}

TEST(StreamingDecode, PiecesOfAnySizeGiveTheWholeDecode)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        PcmData whole;
        ASSERT_EQ(decodeWhole(c.info, SoundData(c.data), whole), ENGINE_OK);
        ASSERT_EQ(whole.frames, c.info.frames);
        // Piece sizes from one frame to more than most fixtures hold, including odd sizes that
        // cross block and MPEG frame edges.
        for (const std::uint64_t piece : {1u, 7u, 1151u, 4097u, 100000u}) {
            SCOPED_TRACE(piece);
            const auto stream = open(c, SoundData(c.data));
            ASSERT_TRUE(stream);
            EXPECT_EQ(readRest(*stream, piece), whole.bytes);
            // After everything is read, the position must equal the header length, not the length
            // the data could back.
            EXPECT_EQ(stream->position(), c.info.frames);
        }
    }
}

TEST(StreamingDecode, ASeekGoesOnAsTheWholeDecodeDoes)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        PcmData whole;
        ASSERT_EQ(decodeWhole(c.info, SoundData(c.data), whole), ENGINE_OK);
        const auto stream = open(c, SoundData(c.data));
        ASSERT_TRUE(stream);
        const std::uint64_t frames = c.info.frames;
        // Forward, back to an earlier frame, to the very end, and to the start again.
        for (const std::uint64_t to :
            {frames / 2 + 3, std::uint64_t{1}, frames - 1, frames, std::uint64_t{0}}) {
            SCOPED_TRACE(to);
            stream->seek(to);
            ASSERT_EQ(stream->position(), to);
            const std::vector<std::uint8_t> rest = readRest(*stream, 999);
            // The expected rest is the whole decode from byte `to * frameBytes()` onward.
            const std::vector<std::uint8_t> expected(
                whole.bytes.begin() + static_cast<std::ptrdiff_t>(to * stream->frameBytes()),
                whole.bytes.end());
            EXPECT_EQ(rest, expected);
        }
    }
}

TEST(StreamingDecode, ASmallWindowOverTheBankGivesWhatTheBytesInMemoryGive)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // The data somewhere inside a larger bank, read 2 KiB at a time.
        std::vector<std::uint8_t> bank = randomBytes(777, 99);
        bank.insert(bank.end(), c.data.begin(), c.data.end());
        bank.resize(bank.size() + 333, 0xEE);
        const std::shared_ptr<const ByteSource> source = makeMemorySource(bank);
        // This stream reads the bank through a 2048-byte window, while the other reads the same
        // bytes directly from memory.
        const auto fromWindow = open(c, SoundData(source, 777, c.data.size(), 2048));
        const auto fromMemory = open(c, SoundData(c.data));
        ASSERT_TRUE(fromWindow && fromMemory);
        EXPECT_EQ(readRest(*fromWindow, 5000), readRest(*fromMemory, 5000));

        SoundData counted(source, 777, c.data.size(), 2048);
        // Counting the frames to decode must also agree between the window and the plain bytes.
        EXPECT_EQ(framesToDecode(c.info, counted), framesToDecode(c.info, c.data));
    }
}

// The window starts small and grows when a view asks for more, up to its size: a view gives
// every byte it asks for within that size, wherever the window stood before.
TEST(StreamingDecode, TheWindowGrowsToWhatAViewAsksFor)
{
    const std::vector<std::uint8_t> bank = randomBytes(200000, 7);
    // A view of 150000 bytes starting at bank offset 1000, with no window size given.
    SoundData data(makeMemorySource(bank), 1000, 150000);
    ASSERT_EQ(data.windowSize(), SoundData::kDefaultWindow);
    const struct {
        std::uint64_t at;
        std::size_t length;
        std::size_t given;
    } views[] = {
        {0, 100, 100},
        {10, SoundData::kFirstWindow + 1, SoundData::kFirstWindow + 1}, // past the first size
        {20, 3, 3}, // inside what the grown window holds
        {5000, 40000, 40000},
        {0, 100000, SoundData::kDefaultWindow}, // no more than the window's size
        {149990, 100, 10}, // the end of the data
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.at);
        const std::span<const std::uint8_t> got = data.view(v.at, v.length);
        ASSERT_EQ(got.size(), v.given);
        // Each view must match the bank at 1000 plus its offset, whatever earlier views did to the
        // window.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bank.begin() + 1000 + v.at));
    }
}

} // namespace
} // namespace cve
