// The compact sub-sound list: every field comes back as it went in, whichever part and block
// it lands in, and a bank of very many sub-sounds costs the engine little memory.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "soundengine/soundengine.h"
#include "support/allocation_probe.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/temp_dir.h"

using namespace cvetest;
using cve::Codec;
using cve::Container;
using cve::SubSoundInfo;
using cve::SubSoundList;

namespace {

constexpr std::uint64_t kMost64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMost32 = std::numeric_limits<std::uint32_t>::max();

SubSoundInfo extremes()
{
    SubSoundInfo s;
    for (int b = 1; b < 256; ++b)
        s.name.push_back(static_cast<char>(b)); // every byte but NUL
    s.codec = Codec::Opus;
    s.channels = kMost32;
    s.rate = kMost32;
    s.frames = kMost64;
    s.dataOffset = kMost64 - 1;
    s.dataSize = std::uint64_t{1} << 63;
    s.mode = 0x80000001;
    s.bankVersion = -7;
    s.bankFlags = kMost32;
    s.bigEndian = s.pcm8Signed = s.channelsStoredWhole = s.imaMultichannelLayout = true;
    s.mpegPadding = 0;
    s.dspCoefficients = {-32768, 32767, 0, -1, 1, 0x1234};
    s.hasVorbisSetupCrc = true;
    s.vorbisSetupCrc = 0xC4C30A29;
    s.hasLoop = true;
    s.loopStart = kMost64 - 2;
    s.loopEnd = kMost64 - 1;
    s.container = Container::Embedded;
    s.bankOffset = kMost64;
    return s;
}

/// Sub-sounds in several parts, one of them split and one taken up again, each varying from
/// the first of its part in a different field.
std::vector<SubSoundInfo> mixedSubSounds()
{
    SubSoundInfo named;
    named.name = "first";
    named.codec = Codec::DspAdpcm;
    named.dspCoefficients.assign(32, -2);
    named.channels = 2;
    named.rate = 44100;

    SubSoundInfo plain; // no name, no coefficients, where the part's first has both
    plain.codec = Codec::DspAdpcm;

    SubSoundInfo huge = named; // a block of its own
    huge.name.assign(70000, 'x');
    huge.dspCoefficients.assign(16 * 255, 7);

    std::vector<SubSoundInfo> subs = {named, plain, extremes(), SubSoundInfo{}, huge};
    for (std::uint32_t i = 0; i < 20000; ++i) { // fills blocks up to their largest size
        SubSoundInfo s = named;
        // Built apart and moved in: GCC 12 at -O3 misreads assignments into a copied string.
        std::string name(1, 's');
        name.append(std::to_string(i));
        s.name = std::move(name);
        s.frames = i;
        s.dataOffset = std::uint64_t{i} << 40;
        s.dataSize = i % 3;
        s.rate = i % 7 == 0 ? 48000 : 44100;
        s.hasLoop = i % 5 == 0;
        s.container = i < 12000 ? Container::Bank : Container::Embedded;
        s.bankOffset = i < 12000 ? 0x100 : 0x200;
        subs.push_back(s);
    }
    subs.push_back(named); // back to the first part's place: a new part
    return subs;
}

void expectHolds(const SubSoundList& list, const std::vector<SubSoundInfo>& subs)
{
    ASSERT_EQ(list.size(), subs.size());
    std::size_t i = 0;
    for (const SubSoundInfo& s : list) {
        ASSERT_EQ(s, subs[i]) << i;
        ++i;
    }
}

} // namespace

TEST(SubSoundList, EveryFieldRoundTripsThroughPartsBlocksCopiesAndTruncation)
{
    const std::vector<SubSoundInfo> subs = mixedSubSounds();
    SubSoundList list;
    for (const SubSoundInfo& s : subs)
        list.push_back(s);
    expectHolds(list, subs);
    EXPECT_EQ(list.at(2), extremes());
    EXPECT_THROW(list.at(subs.size()), std::out_of_range);

    // A copy shares the stored bytes: adding to either must not reach into the other.
    SubSoundList copy = list;
    std::vector<SubSoundInfo> more = subs;
    list.push_back(extremes());
    copy.push_back(subs[1]);
    more.push_back(extremes());
    expectHolds(list, more);
    more.back() = subs[1];
    expectHolds(copy, more);

    // Cut inside a block, at the start of a part, and right after the entry with a block of
    // its own.
    for (const std::size_t keep : {std::size_t{15000}, std::size_t{12005}, std::size_t{5}}) {
        list.truncate(keep);
        list.push_back(extremes());
        std::vector<SubSoundInfo> kept(subs.begin(), subs.begin() + static_cast<long>(keep));
        kept.push_back(extremes());
        expectHolds(list, kept);
    }
    list.shrink_to_fit();
    list.push_back(subs[0]);
    EXPECT_EQ(list[list.size() - 1], subs[0]);
    EXPECT_EQ(list[2], extremes());

    list.setContainer(Container::Fsb);
    for (const SubSoundInfo& s : list)
        EXPECT_EQ(s.container, Container::Fsb);
    EXPECT_EQ(list[4].bankOffset, 0u);
}

TEST(SubSoundList, ABankOfAHundredThousandSubSoundsCostsTheEngineLittleMemory)
{
    constexpr int kCount = 100000;
    Fsb5Bank bank;
    for (int i = 0; i < kCount; ++i) {
        std::string name = "s";
        name += std::to_string(i); // stepwise: GCC 12 at -O3 misreads "s" + std::string
        bank.subs.push_back({name, 8, 1, 1, pcm16Ramp(2), {}});
    }
    const Bytes bytes = buildFsb5(bank);
    const TempDir dir;
    const std::string path = dir.write("many.fsb", bytes);
    const std::uint64_t dataBase = bytes.size() - getU32(bytes, 0x14);

    {
        // The readers alone, the file read in pieces.
        std::shared_ptr<cve::ByteSource> source;
        ASSERT_EQ(cve::openFileSource(path.c_str(), source), ENGINE_OK);
        cve::BankInfo info;
        AllocationProbe probe;
        ASSERT_EQ(cve::readBank(*source, info), ENGINE_OK);
        // The list, its index and the sorted data offsets come to under 2 MB; a SubSoundInfo
        // for each, or the header area read whole, would be several times that.
        EXPECT_LT(probe.peak(), std::size_t{3} << 20);
        ASSERT_EQ(info.subSounds.size(), std::size_t{kCount});
        const SubSoundInfo last = info.subSounds[kCount - 1];
        EXPECT_EQ(last.name, "s99999");
        EXPECT_EQ(last.dataOffset, dataBase + 32ull * (kCount - 1));
        EXPECT_EQ(last.dataSize, 32u);
    }

    // Through the interface: opened, every sub-sound looked at and extracted as a stream.
    ScopedSystem system;
    AllocationProbe probe;
    EngineSound sound{};
    ASSERT_EQ(
        FMOD_System_CreateSound(system.get(), path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &sound),
        ENGINE_OK);
    for (int i = 0; i < kCount; ++i) {
        EngineSubSoundInfo info{};
        ASSERT_EQ(Engine_Sound_GetSubSoundInfo(sound, i, &info), ENGINE_OK);
        EngineStream stream{};
        ASSERT_EQ(Engine_Sound_OpenStream(sound, i, &stream), ENGINE_OK);
        std::uint8_t pcm[64];
        std::uint32_t read = 0;
        ASSERT_EQ(Engine_Stream_Read(stream, pcm, sizeof pcm, &read), ENGINE_OK);
        ASSERT_EQ(read, 4u);
        ASSERT_EQ(Engine_Stream_Release(stream), ENGINE_OK);
    }
    // Nothing kept for each index of the bank beyond its list entry.
    EXPECT_LT(probe.peak(), std::size_t{3} << 20);
    EXPECT_EQ(FMOD_Sound_Release(sound), ENGINE_OK);
}
