// The MPEG decoder against the real banks of the shared corpus. The bank readers are not
// involved: each sub-sound is described from the corpus tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bank/bank.h"
#include "codecs/decoder.h"
#include "codecs/mpeg_frames.h"
#include "soundengine/codecs/corpus_tables.h"
#include "support/sha256.h"

namespace cve {
namespace {

using cvetest::corpusDir;
using cvetest::readFileBytes;
using cvetest::readTsv;
using cvetest::TsvRow;

// The inputs to the MPEG padding rule: a bank's format version and, for versions other than 5, its
// flags.
struct BankKind {
    int version = 0;
    std::uint32_t flags = 0;
};

// Maps each inventory file to its kind. The format prefix FSB5 gives 5, FSB4 gives 4, and anything
// else counts as 3. Flags are parsed in base 16, so "0x20" and "20" both give 32, and they stay 0
// for version 5.
std::map<std::string, BankKind> bankKinds()
{
    std::map<std::string, BankKind> kinds;
    for (const TsvRow& row : readTsv(corpusDir() / "INVENTORY.tsv")) {
        BankKind kind;
        const std::string& format = row.at("format");
        kind.version = format.rfind("FSB5", 0) == 0 ? 5 : (format.rfind("FSB4", 0) == 0 ? 4 : 3);
        if (kind.version != 5)
            kind.flags = static_cast<std::uint32_t>(
                std::strtoul(row.at("bank_mode_or_flags").c_str(), nullptr, 16));
        kinds[row.at("file")] = kind;
    }
    return kinds;
}

// Builds the decoder's description straight from a SUBSOUNDS.tsv row, with no bank reader
// involved; only the padding comes from the bank's kind, through mpegFramePadding.
SubSoundInfo describe(const TsvRow& row, const BankKind& kind)
{
    SubSoundInfo info;
    info.codec = Codec::Mpeg;
    info.channels = static_cast<std::uint32_t>(std::stoul(row.at("channels")));
    info.rate = static_cast<std::uint32_t>(std::stoul(row.at("rate")));
    info.frames = std::stoull(row.at("samples"));
    info.dataOffset = std::stoull(row.at("data_offset"));
    info.dataSize = std::stoull(row.at("data_size"));
    info.mpegPadding = mpegFramePadding(kind.version, kind.flags);
    return info;
}

// The same clipping as in the bank read: an offset past the file gives an empty span, and a size
// past the end is cut to the bytes present. The span points into bank, so bank must outlive it.
std::span<const std::uint8_t> dataOf(
    const std::vector<std::uint8_t>& bank, const SubSoundInfo& info)
{
    if (info.dataOffset > bank.size())
        return {};
    const auto size = std::min<std::uint64_t>(info.dataSize, bank.size() - info.dataOffset);
    return {bank.data() + info.dataOffset, static_cast<std::size_t>(size)};
}

// Uses operator[] rather than at: a row without a codec column gains an empty one and is skipped
// instead of throwing. Rows are moved out of the temporary table.
std::vector<TsvRow> mpegRows()
{
    std::vector<TsvRow> rows;
    for (TsvRow& row : readTsv(corpusDir() / "SUBSOUNDS.tsv"))
        if (row["codec"] == "MPEG")
            rows.push_back(std::move(row));
    return rows;
}

// Calls f(file, bank bytes, description) for sub-sound 0 of every MPEG bank, with the bank's
// name traced; false when the corpus is absent.
template <typename F> bool forEachFirstSubSound(F f)
{
    const auto rows = mpegRows();
    // Returning false lets each caller skip when the corpus is absent.
    if (rows.empty())
        return false;
    const auto kinds = bankKinds();
    for (const TsvRow& row : rows) {
        // Only the first sub-sound of each bank is taken, so each MPEG bank is decoded once here.
        if (row.at("index") != "0")
            continue;
        const std::string& file = row.at("file");
        SCOPED_TRACE(file);
        const auto bank = readFileBytes(corpusDir() / "files" / file);
        EXPECT_FALSE(bank.empty());
        if (!bank.empty())
            f(file, bank, describe(row, kinds.at(file)));
    }
    return true;
}

TEST(MpegCorpus, FirstSubSoundsMatchReferenceWithinTwo)
{
    std::map<std::string, std::string> digests;
    for (const TsvRow& row : readTsv(corpusDir() / "REFERENCE.tsv"))
        digests[row.at("file")] = row.at("pcm_data_sha256");
    int banks = 0;
    const bool found = forEachFirstSubSound([&](const std::string& file,
                                                const std::vector<std::uint8_t>& bank,
                                                const SubSoundInfo& info) {
        const auto reference
            = cvetest::wavData(readFileBytes(corpusDir() / "reference" / (file + ".wav")));
        // A reference file that is not the decode REFERENCE.tsv describes cannot judge us.
        if (cvetest::sha256Hex(reference) != digests[file]) {
            std::printf(
                "%-40s reference WAV does not match REFERENCE.tsv; not compared\n", file.c_str());
            return;
        }
        PcmData pcm;
        ASSERT_EQ(decodeWhole(info, SoundData(dataOf(bank, info)), pcm), ENGINE_OK);
        // Length must match exactly; only sample values may differ, by up to two.
        ASSERT_EQ(pcm.frames, info.frames);
        ASSERT_EQ(pcm.bytes.size(), reference.size());
        int largest = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i + 1 < reference.size(); i += 2) {
            // Samples are little-endian 16-bit. The difference is taken in int, so 32767 against
            // -32768 gives 65535 without overflow.
            const auto ours = static_cast<std::int16_t>(pcm.bytes[i] | (pcm.bytes[i + 1] << 8));
            const auto theirs = static_cast<std::int16_t>(reference[i] | (reference[i + 1] << 8));
            const int diff = std::abs(ours - theirs);
            largest = std::max(largest, diff);
            differing += diff != 0;
        }
        std::printf("%-40s largest difference %d, %zu of %zu samples differ\n", file.c_str(),
            largest, differing, reference.size() / 2);
        EXPECT_LE(largest, 2);
        ++banks;
    });
    // A failed ASSERT inside the lambda returns from the lambda only, so the remaining banks are
    // still compared.
    if (!found)
        GTEST_SKIP() << "corpus not found under " << corpusDir();
    EXPECT_GT(banks, 0);
}

// Every MPEG sub-sound keeps its header's length, and its frames are all found: a padding
// rule that loses its step would stop the walk early and leave the rest silent.
TEST(MpegCorpus, EverySubSoundDecodesToItsLength)
{
    const auto rows = mpegRows();
    if (rows.empty())
        GTEST_SKIP() << "corpus not found under " << corpusDir();
    const auto kinds = bankKinds();
    std::string loaded;
    std::vector<std::uint8_t> bank;
    std::size_t decoded = 0;
    for (const TsvRow& row : rows) {
        const std::string& file = row.at("file");
        // Bank bytes are kept across consecutive rows of the same file and read again only when
        // the file name changes.
        if (file != loaded) {
            bank = readFileBytes(corpusDir() / "files" / file);
            loaded = file;
        }
        SCOPED_TRACE(file + " sub-sound " + row.at("index"));
        const SubSoundInfo info = describe(row, kinds.at(file));
        const auto data = dataOf(bank, info);
        const MpegFrames found = findMpegFrames(info, data);
        // Above two channels, the frames found are shared among ceil(channels / frameChannels)
        // streams, e.g. 6 channels in 2-channel frames give 3 streams. The frames per stream times
        // samples per frame must cover the header's length.
        const std::uint64_t streams = info.channels > 2
            ? (info.channels + found.frameChannels - 1) / found.frameChannels
            : 1;
        EXPECT_GE(found.frames.size() / streams * found.samplesPerFrame, info.frames);
        PcmData pcm;
        ASSERT_EQ(decodeWhole(info, SoundData(data), pcm), ENGINE_OK);
        EXPECT_EQ(pcm.frames, info.frames);
        EXPECT_EQ(pcm.channels, info.channels);
        // Two bytes per sample for every channel of every frame, e.g. 1152 stereo frames give 4608
        // bytes.
        EXPECT_EQ(pcm.bytes.size(), info.frames * info.channels * 2);
        ++decoded;
    }
    EXPECT_EQ(decoded, rows.size());
}

// The bank readers hand the decoder what the tables describe: the same frames are found
// from the SubSoundInfo they fill.
TEST(MpegCorpus, BankReadersGiveWhatTheFrameWalkNeeds)
{
    const bool found
        = forEachFirstSubSound([](const std::string&, const std::vector<std::uint8_t>& bank,
                                   const SubSoundInfo& described) {
              BankInfo read;
              ASSERT_EQ(readBank(*makeMemorySource(bank), read), ENGINE_OK);
              ASSERT_FALSE(read.subSounds.empty());
              // The description the bank reader fills for sub-sound 0, which may differ from the
              // table's in fields the frame walk does not use.
              const SubSoundInfo& info = read.subSounds[0];
              EXPECT_EQ(info.codec, Codec::Mpeg);
              const auto ours = findMpegFrames(info, dataOf(bank, info));
              const auto expected = findMpegFrames(described, dataOf(bank, described));
              // Both descriptions, applied to the same bank bytes, must give the same padding
              // target and find the same number of frames.
              EXPECT_EQ(ours.padTo, expected.padTo);
              EXPECT_EQ(ours.frames.size(), expected.frames.size());
          });
    if (!found)
        GTEST_SKIP() << "corpus not found under " << corpusDir();
}

} // namespace
} // namespace cve
