// The MPEG frame walk on hand-made frames, and decoding on frames cut out of a real bank.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/decoder.h"
#include "codecs/mpeg_frames.h"
#include "soundengine/codecs/corpus_tables.h"
#include "soundengine/codecs/pcm_fixtures.h"

namespace cve {
namespace {

using cvetest::decodeSamples;
using cvetest::soundInfo;

// Frame headers with their sizes: MPEG-1 Layer III 44.1 kHz 128 kbit/s stereo (417 bytes,
// 418 with the padding bit), Layer II of the same (417), MPEG-2 Layer III 22.05 kHz
// 64 kbit/s mono (208).
struct Kind {
    std::uint8_t b1, b2, b3;
    std::uint32_t size;
};
constexpr Kind kLayer3{0xFB, 0x90, 0x44, 417};
constexpr Kind kLayer3Padded{0xFB, 0x92, 0x44, 418};
constexpr Kind kLayer2{0xFD, 0x80, 0x44, 417};
constexpr Kind kMpeg2Layer3{0xF3, 0x80, 0xC4, 208};

// A header followed by zeros is a valid frame of silence for both layers: every bit
// allocation, scale factor and Huffman length is zero.
std::vector<std::uint8_t> silentFrame(const Kind& k)
{
    std::vector<std::uint8_t> frame(k.size, 0);
    frame[0] = 0xFF;
    frame[1] = k.b1;
    frame[2] = k.b2;
    frame[3] = k.b3;
    return frame;
}

struct Built {
    std::vector<std::uint8_t> data;
    std::vector<std::uint64_t> offsets;

    // Appends a frame and `padding` bytes of garbage that looks like the next header.
    void add(const std::vector<std::uint8_t>& frame, std::size_t padding)
    {
        offsets.push_back(data.size());
        data.insert(data.end(), frame.begin(), frame.end());
        static constexpr std::uint8_t garbage[] = {0xFF, 0xFB, 0x90, 0x44, 0xFF, 0xFB, 0x92};
        for (std::size_t i = 0; i < padding; ++i)
            data.push_back(garbage[i % sizeof garbage]);
    }
};

std::uint32_t roundUp(std::uint32_t n, std::uint32_t to)
{
    return to == 0 ? n : (n + to - 1) / to * to;
}

std::vector<std::uint64_t> offsetsFound(
    const SubSoundInfo& info, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint64_t> offsets;
    for (const MpegFrame& f : findMpegFrames(info, data).frames)
        offsets.push_back(f.offset);
    return offsets;
}

TEST(MpegFrames, PaddingFollowsBankVersionFlagsLayerAndChannels)
{
    struct Case {
        const char* what;
        int version;
        std::uint32_t flags;
        std::uint32_t channels;
        Kind a, b;
        std::uint32_t padTo;
    };
    const Case cases[] = {
        {"FSB4 flag 0x20", 4, 0x20, 2, kLayer3, kLayer3Padded, 2},
        {"FSB4 flag 0x40", 4, 0x40, 2, kLayer3, kLayer3Padded, 4},
        {"FSB3 flag 0x40", 3, 0x40, 1, kMpeg2Layer3, kMpeg2Layer3, 4},
        {"FSB4 no flag", 4, 0, 2, kLayer3, kLayer3Padded, 0},
        {"FSB5", 5, 0, 2, kLayer3, kLayer3Padded, 4},
        {"FSB5 Layer II is not padded", 5, 0, 2, kLayer2, kLayer2, 0},
        {"FSB4 Layer II with flag 0x40", 4, 0x40, 2, kLayer2, kLayer2, 0},
        {"FSB4 6 channels", 4, 0, 6, kLayer3, kLayer3Padded, 16},
        {"FSB5 6 channels Layer II", 5, 0, 6, kLayer2, kLayer2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built built;
        for (int i = 0; i < 12; ++i) {
            const Kind& k = i % 3 == 1 ? c.b : c.a;
            built.add(silentFrame(k), roundUp(k.size, c.padTo) - k.size);
        }
        auto info = soundInfo(Codec::Mpeg, c.channels, 12 * 1152, built.data.size());
        info.mpegPadding = mpegFramePadding(c.version, c.flags);
        EXPECT_EQ(findMpegFrames(info, built.data).padTo, c.padTo);
        EXPECT_EQ(offsetsFound(info, built.data), built.offsets);
    }
}

TEST(MpegFrames, ExtraPaddingTagsCutsAndForeignFrames)
{
    auto info = soundInfo(Codec::Mpeg, 1, 0, 0);
    info.bankVersion = 5;

    // A frame whose size is already a multiple of 4, stored with 4 bytes of padding anyway:
    // the computed position holds no header, one unit further does.
    Built extra;
    extra.add(silentFrame(kMpeg2Layer3), 0);
    extra.add(silentFrame(kMpeg2Layer3), 4);
    extra.data.resize(extra.data.size() - 4, 0);
    extra.data.insert(extra.data.end(), 4, 0x00);
    extra.add(silentFrame(kMpeg2Layer3), 0);
    extra.add(silentFrame(kMpeg2Layer3), 0);
    EXPECT_EQ(offsetsFound(info, extra.data), extra.offsets);

    // A leading ID3v2 tag of 10 + 300 bytes (a syncsafe size), then one with a footer.
    for (const bool footer : {false, true}) {
        std::vector<std::uint8_t> tagged
            = {'I', 'D', '3', 4, 0, std::uint8_t(footer ? 0x10 : 0), 0, 0, 2, 44};
        tagged.resize(10 + 300 + (footer ? 10 : 0), 0xFF);
        const std::uint64_t start = tagged.size();
        for (int i = 0; i < 3; ++i) {
            const auto f = silentFrame(kMpeg2Layer3);
            tagged.insert(tagged.end(), f.begin(), f.end());
        }
        EXPECT_EQ(offsetsFound(info, tagged),
            (std::vector<std::uint64_t>{start, start + 208, start + 416}));
    }

    // The walk stops at a cut frame, at zeros, and at a frame of another rate or layer.
    Built mixed;
    mixed.add(silentFrame(kMpeg2Layer3), 0);
    mixed.add(silentFrame(kMpeg2Layer3), 0);
    const std::vector<std::uint64_t> firstTwo = mixed.offsets;
    auto cut = mixed.data;
    const auto third = silentFrame(kMpeg2Layer3);
    cut.insert(cut.end(), third.begin(), third.end() - 1);
    EXPECT_EQ(offsetsFound(info, cut), firstTwo);
    auto zeros = mixed.data;
    zeros.insert(zeros.end(), 64, 0);
    zeros.insert(zeros.end(), third.begin(), third.end());
    EXPECT_EQ(offsetsFound(info, zeros), firstTwo);
    for (const Kind& other : {kLayer3, kLayer2}) {
        auto foreign = mixed.data;
        const auto f = silentFrame(other);
        foreign.insert(foreign.end(), f.begin(), f.end());
        EXPECT_EQ(offsetsFound(info, foreign), firstTwo);
    }

    // Nothing that holds no frame gives frames, and nothing is read past the data.
    for (std::size_t n = 0; n < 8; ++n)
        EXPECT_TRUE(findMpegFrames(info, std::vector<std::uint8_t>(n, 0xFF)).frames.empty());
    EXPECT_TRUE(findMpegFrames(
        info, std::vector<std::uint8_t>{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F})
                    .frames.empty());
}

TEST(MpegDecode, SilentAndUnreadableDataGiveSilenceOfTheHeaderLength)
{
    Built built;
    for (int i = 0; i < 5; ++i)
        built.add(silentFrame(kLayer2), 0);
    const std::vector<std::vector<std::uint8_t>> inputs
        = {built.data, std::vector<std::uint8_t>(4096, 0), cvetest::randomBytes(4096, 3), {}};
    for (const auto& data : inputs) {
        for (const std::uint32_t channels : {1u, 2u, 5u}) {
            auto info = soundInfo(Codec::Mpeg, channels, 3000, data.size());
            info.bankVersion = 5;
            const auto samples = decodeSamples(info, data);
            EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](auto s) { return s == 0; }));
        }
    }
}

// Frames cut out of sub-sound 0 of a stereo and a mono corpus bank, stripped of padding.
struct RealFrames {
    std::vector<std::vector<std::uint8_t>> stereo, mono;
};

RealFrames realFrames(std::size_t count)
{
    RealFrames result;
    const auto take = [&](const char* file, std::uint32_t channels,
                          std::vector<std::vector<std::uint8_t>>& into) {
        for (const auto& row : cvetest::readTsv(cvetest::corpusDir() / "SUBSOUNDS.tsv")) {
            if (row.at("file") != file || row.at("index") != "0")
                continue;
            const auto bank = cvetest::readFileBytes(cvetest::corpusDir() / "files" / file);
            auto info = soundInfo(Codec::Mpeg, channels, 0, std::stoull(row.at("data_size")));
            info.bankVersion = 5;
            const std::span<const std::uint8_t> data(
                bank.data() + std::stoull(row.at("data_offset")), info.dataSize);
            for (const MpegFrame& f : findMpegFrames(info, data).frames) {
                if (into.size() == count)
                    break;
                into.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(f.offset),
                    data.begin() + static_cast<std::ptrdiff_t>(f.offset + f.size));
            }
        }
    };
    take("ds_music.fsb", 2, result.stereo);
    take("ds_bee.fsb", 1, result.mono);
    return result;
}

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& frames,
    std::uint32_t padTo, std::size_t from = 0, std::size_t step = 1)
{
    Built built;
    for (std::size_t i = from; i < frames.size(); i += step)
        built.add(frames[i],
            roundUp(static_cast<std::uint32_t>(frames[i].size()), padTo) - frames[i].size());
    return built.data;
}

TEST(MpegDecode, StreamsOfMoreThanTwoChannelsInStreamOrder)
{
    const RealFrames real = realFrames(30);
    if (real.stereo.size() < 30 || real.mono.size() < 30)
        GTEST_SKIP() << "corpus banks ds_music.fsb and ds_bee.fsb not found under "
                     << cvetest::corpusDir();
    // 5 channels: two stereo streams and a mono one, one 16-byte padded frame of each in turn.
    Built built;
    for (std::size_t i = 0; i < 10; ++i)
        for (const auto& frame : {real.stereo[i], real.stereo[10 + i], real.mono[i]})
            built.add(frame, roundUp(static_cast<std::uint32_t>(frame.size()), 16) - frame.size());
    const std::uint64_t frames = 10 * 1152 - 100;
    auto info = soundInfo(Codec::Mpeg, 5, frames, built.data.size());
    info.bankVersion = 4;
    const auto all = decodeSamples(info, built.data);

    auto part = soundInfo(Codec::Mpeg, 2, frames, 0);
    part.mpegPadding = mpegFramePadding(4, 0);
    const std::vector<std::uint8_t> streams[3]
        = {joined({real.stereo.begin(), real.stereo.begin() + 10}, 0),
            joined({real.stereo.begin() + 10, real.stereo.begin() + 20}, 0),
            joined({real.mono.begin(), real.mono.begin() + 10}, 0)};
    const std::uint32_t firstChannel[3] = {0, 2, 4};
    for (int s = 0; s < 3; ++s) {
        part.channels = s == 2 ? 1 : 2;
        part.dataSize = streams[s].size();
        const auto alone = decodeSamples(part, streams[s]);
        ASSERT_EQ(alone.size(), frames * part.channels);
        for (std::uint32_t c = 0; c < part.channels; ++c) {
            bool same = true;
            for (std::uint64_t f = 0; f < frames && same; ++f)
                same = all[f * 5 + firstChannel[s] + c] == alone[f * part.channels + c];
            EXPECT_TRUE(same) << "stream " << s << " channel " << c;
        }
    }
}

TEST(MpegDecode, LengthIsTheHeaderLengthAndCutDataDecodesItsWholeFrames)
{
    const RealFrames real = realFrames(12);
    if (real.stereo.size() < 12)
        GTEST_SKIP() << "corpus bank ds_music.fsb not found under " << cvetest::corpusDir();
    const auto data = joined(real.stereo, 4);
    auto info = soundInfo(Codec::Mpeg, 2, 12 * 1152, data.size());
    info.bankVersion = 5;
    const auto whole = decodeSamples(info, data);
    ASSERT_EQ(whole.size(), 12u * 1152 * 2);
    EXPECT_FALSE(std::all_of(whole.begin(), whole.end(), [](auto s) { return s == 0; }));

    // Shorter and longer header lengths cut the same decode or extend it with silence.
    for (const std::uint64_t frames : {1ull, 1151ull, 5000ull, 20000ull}) {
        auto other = info;
        other.frames = frames;
        const auto samples = decodeSamples(other, data);
        ASSERT_EQ(samples.size(), frames * 2);
        const std::size_t common = std::min(samples.size(), whole.size());
        EXPECT_TRUE(std::equal(
            samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(common), whole.begin()));
        EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(common),
            samples.end(), [](auto s) { return s == 0; }));
    }

    // Cut anywhere, the data decodes without reading past its end, and its whole frames
    // decode as before.
    for (std::size_t cut = 0; cut < data.size(); cut += 97) {
        const std::vector<std::uint8_t> part(
            data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
        auto cutInfo = info;
        cutInfo.dataSize = cut;
        const auto frames = findMpegFrames(cutInfo, part).frames.size();
        const auto samples = decodeSamples(cutInfo, part);
        ASSERT_EQ(samples.size(), whole.size());
        const std::size_t kept = frames * 1152 * 2;
        EXPECT_TRUE(std::equal(
            samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(kept), whole.begin()))
            << "cut at " << cut;
    }

    // Damaged frame contents decode to something, of the same length.
    auto damaged = data;
    const auto noise = cvetest::randomBytes(damaged.size(), 11);
    for (std::size_t i = 0; i < damaged.size(); ++i)
        if (i % 400 > 8 && i % 3 == 0)
            damaged[i] = noise[i];
    EXPECT_EQ(decodeSamples(info, damaged).size(), whole.size());
}

} // namespace
} // namespace cve
