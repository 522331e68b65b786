// Helpers for the codec tests: deterministic random bytes, a SubSoundInfo for hand-made data,
// and reading the decoded samples back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "codecs/decoder.h"

namespace cvetest {

using namespace cve;

inline std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

/// `channels` streams of random bytes, one per channel.
inline std::vector<std::vector<std::uint8_t>> randomChannels(
    std::uint32_t channels, std::size_t bytes, unsigned seed)
{
    std::vector<std::vector<std::uint8_t>> mono;
    for (std::uint32_t c = 0; c < channels; ++c)
        mono.push_back(randomBytes(bytes, seed + c));
    return mono;
}

/// Per-channel data laid out in turn, `piece` bytes of each channel at a time; with
/// piece 0, each channel stored whole after the one before.
inline std::vector<std::uint8_t> layOut(
    const std::vector<std::vector<std::uint8_t>>& mono, std::size_t piece)
{
    std::vector<std::uint8_t> data;
    if (piece == 0) {
        for (const auto& m : mono)
            data.insert(data.end(), m.begin(), m.end());
        return data;
    }
    for (std::size_t at = 0; at < mono[0].size(); at += piece)
        for (const auto& m : mono)
            data.insert(data.end(), m.begin() + static_cast<std::ptrdiff_t>(at),
                m.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, m.size())));
    return data;
}

inline SubSoundInfo soundInfo(
    Codec codec, std::uint32_t channels, std::uint64_t frames, std::uint64_t dataSize)
{
    SubSoundInfo info;
    info.codec = codec;
    info.channels = channels;
    info.rate = 44100;
    info.frames = frames;
    info.dataSize = dataSize;
    return info;
}

/// Decodes `data` and returns its samples, channel `channel` only (-1: all, interleaved).
/// Fails the calling test when the decoder does not return ENGINE_OK or the wrong length.
inline std::vector<std::int16_t> decodeSamples(
    const SubSoundInfo& info, std::span<const std::uint8_t> data, int channel = -1)
{
    PcmData pcm;
    const EngineResult result = decodeWhole(info, SoundData(data), pcm);
    std::vector<std::int16_t> samples;
    if (result != ENGINE_OK || pcm.frames != info.frames || pcm.channels != info.channels
        || pcm.bits != 16 || pcm.bytes.size() != info.frames * info.channels * 2) {
        ADD_FAILURE() << "decode gave result " << result << ", " << pcm.frames << " frames of "
                      << pcm.channels << " channels, " << pcm.bytes.size() << " bytes";
        return samples;
    }
    for (std::size_t i = 0; i + 1 < pcm.bytes.size(); i += 2) {
        const std::size_t c = (i / 2) % info.channels;
        if (channel < 0 || c == static_cast<std::size_t>(channel))
            samples.push_back(static_cast<std::int16_t>(pcm.bytes[i] | (pcm.bytes[i + 1] << 8)));
    }
    return samples;
}

/// Every cut of `data` decodes to the header's length; for a mono sound the decode of a cut
/// is the whole decode up to `kept(cut)` frames, then silence.
template <typename KeptFrames>
void checkEveryCut(const SubSoundInfo& info, const std::vector<std::uint8_t>& data, KeptFrames kept)
{
    const auto whole = decodeSamples(info, data);
    for (std::size_t cut = 0; cut < data.size(); ++cut) {
        SubSoundInfo cutInfo = info;
        cutInfo.dataSize = cut;
        // A copy of exactly `cut` bytes, so that the sanitizers see any read beyond it.
        const std::vector<std::uint8_t> part(
            data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto samples = decodeSamples(cutInfo, part);
        if (info.channels != 1 || samples.size() != whole.size())
            continue;
        const std::uint64_t keep = std::min<std::uint64_t>(kept(cut), info.frames);
        for (std::uint64_t i = 0; i < samples.size(); ++i) {
            const std::int16_t expected = i < keep ? whole[i] : 0;
            if (samples[i] != expected) {
                ADD_FAILURE() << "cut at " << cut << " bytes: frame " << i << " is " << samples[i]
                              << ", expected " << expected;
                break;
            }
        }
    }
}

} // namespace cvetest
