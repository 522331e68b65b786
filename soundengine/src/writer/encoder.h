// Encoders that turn new PCM into the form a sub-sound's bank stores, one file per codec.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bank/bank.h"
#include "writer/rebuild.h"

namespace cve {

/// The rate and channel count new audio for `sub` must have, and a note for the user when
/// they are not the sub-sound's own.
struct ReplaceFormat {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::string note; ///< empty when rate and channels are the sub-sound's own
};

/// False (with the reason) when the engine cannot encode the codec of `sub`.
bool replaceFormatOf(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error);

/// Encodes `frames` frames of interleaved float PCM (in the format replaceFormatOf gives,
/// full scale ±1) as `sub` stores its data.
bool encodeSound(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError& error);

/// Takes `data` as already in the form `sub` stores, `frames` frames long; false when its
/// size cannot be that (or the codec needs more than its data, as Vorbis and DSP do).
bool acceptEncoded(const SubSoundInfo& sub, std::span<const std::uint8_t> data,
    std::uint64_t frames, EncodedSound& out, RebuildError& error);

/// The most frames any replacement may have: what an FSB5 header holds.
inline constexpr std::uint64_t kMaxReplacementFrames = (std::uint64_t{1} << 30) - 1;

// One per codec file.
void encodePcm(const SubSoundInfo& sub, std::span<const float> pcm, EncodedSound& out);
void encodeFadpcm(
    std::uint32_t channels, std::span<const float> pcm, std::uint64_t frames, EncodedSound& out);
void encodeImaAdpcm(
    const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames, EncodedSound& out);
/// Also sets out.dspBlocks: the coefficients it fitted, one block per channel.
void encodeDspAdpcm(
    const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames, EncodedSound& out);
/// The frames' loop flags follow the loop `sub` keeps at the new length.
void encodePsAdpcm(
    const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames, EncodedSound& out);

/// Vorbis and MPEG go through libraries loaded at their first job: their formats (rate and
/// note) and encoders, each false with the reason when the library or the setting is missing.
bool vorbisReplaceFormat(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error);
bool encodeVorbis(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError& error);
bool mpegReplaceFormat(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error);
bool encodeMpeg(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError& error);

/// Stored bytes of `frames` frames of `sub`'s codec, when that follows from the frame
/// count alone (PCM and the block ADPCMs); 0 otherwise.
std::uint64_t storedBytesFor(const SubSoundInfo& sub, std::uint64_t frames);

/// The bytes of each channel's part when `sub` stores its channels one after another,
/// `frameBytes` a frame: an FSB5 pads the data to 32 bytes and the decoder splits what it
/// gets evenly, so there each part takes whole frames up to where no padding follows.
std::uint64_t channelPartBytes(
    const SubSoundInfo& sub, std::uint64_t frameCount, std::uint64_t frameBytes);

/// A float sample as a 16-bit one: rounded and clamped.
inline std::int16_t toPcm16(float value)
{
    const float scaled = value * 32768.0f;
    if (!(scaled > -32768.0f))
        return scaled != scaled ? 0 : -32768;
    if (scaled >= 32767.0f)
        return 32767;
    return static_cast<std::int16_t>(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
}

} // namespace cve
