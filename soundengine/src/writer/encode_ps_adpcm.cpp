// Sony PS ADPCM: each 28-sample frame gets the filter and shift that code it with the least
// squared error, every value the nearest by the decoder's own single-precision arithmetic,
// its unclamped history carried from frame to frame as the decoder carries it. The flags
// mark the loop the sub-sound keeps (its start and end frames), or the last frame as the
// end of a sound that does not loop, as the console's players expect; no frame is given
// the end marker, which plays as silence.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "codecs/ps_adpcm.h"
#include "writer/adpcm_search.h"
#include "writer/encoder.h"

namespace cve {
namespace {

using ps::kFrameBytes;
using ps::kSamplesPerFrame;

/// Codes one frame with `filter` and `shift` from history (h1, h2); the squared error,
/// stopping once it passes `bound`.
std::int64_t tryFrame(const std::int16_t* x, unsigned filter, unsigned shift, float h1, float h2,
    std::int64_t bound, std::int8_t* values, float& endH1, float& endH2)
{
    const double step = std::ldexp(4096.0, -static_cast<int>(shift));
    return codeStretch<kSamplesPerFrame>(
        x, h1, h2, bound, values, endH1, endH2,
        [&](std::int32_t target, float p1, float p2) {
            const double prediction = double{p1} * ps::kK1[filter] + double{p2} * ps::kK2[filter];
            return static_cast<std::int64_t>(std::lround((target - prediction) / step));
        },
        [&](std::int64_t v, float p1, float p2) {
            const float s = ps::sum(static_cast<std::int32_t>(v), shift, filter, p1, p2);
            return AdpcmDecoded<float>{s, ps::clampOut(s)};
        });
}

/// The flags of each frame: the loop the rebuilt sub-sound keeps, or the end.
std::vector<std::uint8_t> frameFlags(const SubSoundInfo& sub, std::uint64_t frames)
{
    const std::uint64_t count = (frames + kSamplesPerFrame - 1) / kSamplesPerFrame;
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(count), 0);
    std::uint64_t start = sub.loopStart;
    std::uint64_t end = sub.loopEnd;
    if (sub.hasLoop && loopForNewLength(sub.frames, frames, start, end)) {
        flags[static_cast<std::size_t>(start / kSamplesPerFrame)] |= ps::kFlagLoopStart;
        flags[static_cast<std::size_t>(end / kSamplesPerFrame)]
            |= ps::kFlagLoopEnd | ps::kFlagLoopRepeat;
    } else {
        flags.back() |= ps::kFlagLoopEnd;
    }
    for (std::uint8_t& f : flags) {
        if (f & ps::kFlagLoopStart)
            f |= ps::kFlagLoopRepeat;
        if (f == ps::kEndMarker)
            f = ps::kFlagLoopEnd | ps::kFlagLoopRepeat; // a loop of one frame
    }
    return flags;
}

/// The frames' loop flags follow the loop `sub` keeps at the new length.
bool encodePsAdpcm(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError&)
{
    const std::uint32_t channels = sub.channels;
    const std::uint64_t count = (frames + kSamplesPerFrame - 1) / kSamplesPerFrame;
    const std::uint64_t part = channelPartBytes(sub, count, kFrameBytes);
    out.data.assign(static_cast<std::size_t>(part * channels), 0);
    const std::vector<std::uint8_t> flags = frameFlags(sub, frames);
    std::int16_t x[kSamplesPerFrame];
    for (std::uint32_t c = 0; c < channels; ++c) {
        float h1 = 0;
        float h2 = 0;
        for (std::uint64_t f = 0; f < count; ++f) {
            for (std::uint64_t n = 0; n < kSamplesPerFrame; ++n) {
                const std::uint64_t at = f * kSamplesPerFrame + n;
                x[n] = at < frames ? toPcm16(pcm[static_cast<std::size_t>(at * channels + c)]) : 0;
            }
            const auto best = bestCoding<kSamplesPerFrame>(ps::kFilters, ps::kMaxShift + 1, h1, h2,
                [&](unsigned filter, unsigned shift, std::int64_t bound, std::int8_t* values,
                    float& e1, float& e2) {
                    return tryFrame(x, filter, shift, h1, h2, bound, values, e1, e2);
                });
            h1 = best.h1;
            h2 = best.h2;
            // Channels interleaved frame by frame, or each stored whole.
            const std::uint64_t at = sub.channelsStoredWhole ? c * part + f * kFrameBytes
                                                             : (f * channels + c) * kFrameBytes;
            std::uint8_t* frame = out.data.data() + at;
            frame[0] = static_cast<std::uint8_t>((best.predictor << 4) | best.shift);
            frame[1] = flags[static_cast<std::size_t>(f)];
            for (std::uint64_t n = 0; n < kSamplesPerFrame; ++n)
                frame[2 + n / 2]
                    |= static_cast<std::uint8_t>((best.values[n] & 0x0F) << ((n & 1) * 4));
        }
    }
    return true;
}

std::uint64_t psAdpcmStoredBytes(const SubSoundInfo& sub, std::uint64_t frames)
{
    return channelPartBytes(sub, blocksOf(frames, kSamplesPerFrame), kFrameBytes) * sub.channels;
}

} // namespace

extern constinit const EncoderEntry kPsAdpcmEncoder{
    Codec::PsAdpcm, encodePsAdpcm, nullptr, psAdpcmStoredBytes};

} // namespace cve
