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
/// size cannot be that (or the codec needs more than its data: its entry's takesEncoded).
bool acceptEncoded(const SubSoundInfo& sub, std::span<const std::uint8_t> data,
    std::uint64_t frames, EncodedSound& out, RebuildError& error);

/// The most frames any replacement may have: what an FSB5 header holds.
inline constexpr std::uint64_t kMaxReplacementFrames = (std::uint64_t{1} << 30) - 1;

/// Encodes `frames` frames of interleaved float PCM (in the format replaceFormatOf gives) as
/// `sub` stores its data; false with the reason when it cannot.
using EncodeFunction = bool (*)(const SubSoundInfo& sub, std::span<const float> pcm,
    std::uint64_t frames, EncodedSound& out, RebuildError& error);
/// The format new audio must come in, false with the reason when the encoder cannot run
/// (a library it loads at its first job is missing, or no setting fits).
using ReplaceFormatFunction
    = bool (*)(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error);
/// Stored bytes of `frames` frames.
using StoredBytesFunction = std::uint64_t (*)(const SubSoundInfo& sub, std::uint64_t frames);

/// What the writer knows of one codec it encodes. Each encoder's file defines its entry, and
/// the list in encoders.cpp names every entry: adding an encoder touches those two files only.
struct EncoderEntry {
    Codec codec = Codec::None;
    EncodeFunction encode = nullptr;
    /// null: new audio comes at the sub-sound's own rate and channel count.
    ReplaceFormatFunction replaceFormat = nullptr;
    /// null: the stored size does not follow from the frame count alone.
    StoredBytesFunction storedBytes = nullptr;
    /// false: data given already encoded is refused, as it needs what only the encoder knows.
    bool takesEncoded = true;
};

/// The entry of `codec`, or null when the writer does not encode it.
const EncoderEntry* encoderEntry(Codec codec);

/// Blocks of `framesPerBlock` frames that `frames` frames take.
inline std::uint64_t blocksOf(std::uint64_t frames, std::uint64_t framesPerBlock)
{
    return (frames + framesPerBlock - 1) / framesPerBlock;
}

/// Stored bytes of `frames` frames of `sub`'s codec, when that follows from the frame
/// count alone (its entry's storedBytes); 0 otherwise.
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
