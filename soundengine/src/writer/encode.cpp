// The checks every encoder shares, in what format new audio must come, and the checks on
// data given already encoded; each codec's own encoder is its entry (encoders.cpp).
#include "codecs/decoder.h"
#include "writer/encoder.h"

namespace cve {
namespace {

// Always returns false, so that a caller can return its result directly; the message names the
// codec.
bool cannotEncode(const SubSoundInfo& sub, RebuildError& error)
{
    error = {ENGINE_ERR_FORMAT,
        std::string("new audio cannot be encoded as ") + codecName(sub.codec) + " here"};
    return false;
}

} // namespace

// A zero means the stored size is unknown, either because the codec has no encoder entry or
// because its entry gives no size; acceptEncoded then skips its size check.
std::uint64_t storedBytesFor(const SubSoundInfo& sub, std::uint64_t frames)
{
    const EncoderEntry* entry = encoderEntry(sub.codec);
    return entry && entry->storedBytes ? entry->storedBytes(sub, frames) : 0;
}

std::uint64_t channelPartBytes(
    const SubSoundInfo& sub, std::uint64_t frameCount, std::uint64_t frameBytes)
{
    constexpr std::uint64_t kFsb5Align = 32;
    std::uint64_t part = frameCount * frameBytes;
    // For a version 5 bank that stores each channel whole, the part grows one frame at a time
    // until all the channels' parts together fill whole 32-byte units. For example, 3 frames of 8
    // bytes in stereo give 48 bytes, so each part grows to 32 and the pair fills 64.
    if (sub.channelsStoredWhole && sub.bankVersion == 5)
        while (part * sub.channels % kFsb5Align != 0)
            part += frameBytes;
    return part;
}

bool replaceFormatOf(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error)
{
    const EncoderEntry* entry = encoderEntry(sub.codec);
    if (!entry)
        return cannotEncode(sub, error);
    // This header check comes after the entry lookup and before the codec's own hook, so the hook
    // always sees a nonzero rate and 1 to 255 channels.
    if (sub.rate == 0 || sub.channels == 0 || sub.channels > 255) {
        error = {
            ENGINE_ERR_FILE_LOAD, "the sub-sound's header gives no usable rate or channel count"};
        return false;
    }
    if (entry->replaceFormat)
        return entry->replaceFormat(sub, out, error);
    // Without a hook, new audio must come at the sub-sound's own rate and channel count, with no
    // note.
    out = {sub.rate, sub.channels, {}};
    return true;
}

bool encodeSound(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError& error)
{
    ReplaceFormat format;
    if (!replaceFormatOf(sub, format, error))
        return false;
    if (frames == 0 || frames > kMaxReplacementFrames) {
        error = {ENGINE_ERR_INVALID_ARGUMENT,
            frames == 0 ? std::string("the new sound is empty")
                        : "the new sound has " + std::to_string(frames)
                    + " frames, more than a bank can hold (2^30 - 1)"};
        return false;
    }
    // Counts whole frames. For example, 11 stereo floats hold 5 frames, so a claim of 6 is
    // refused.
    if (pcm.size() / format.channels < frames) {
        error = {ENGINE_ERR_INVALID_ARGUMENT, "the new sound holds fewer frames than it claims"};
        return false;
    }
    // Drops any surplus samples, so the encoder sees exactly frames × channels values.
    pcm = pcm.first(static_cast<std::size_t>(frames * format.channels));
    out = EncodedSound{};
    out.frames = frames;
    // The rate is set only when the format changed it, otherwise it keeps its default.
    if (format.rate != sub.rate)
        out.rate = format.rate;
    // The entry is known to exist here, because replaceFormatOf returned early without one.
    return encoderEntry(sub.codec)->encode(sub, pcm, frames, out, error);
}

bool acceptEncoded(const SubSoundInfo& sub, std::span<const std::uint8_t> data,
    std::uint64_t frames, EncodedSound& out, RebuildError& error)
{
    if (frames == 0 || frames > kMaxReplacementFrames || data.empty()) {
        error = {ENGINE_ERR_INVALID_ARGUMENT,
            frames > kMaxReplacementFrames ? "the new sound has " + std::to_string(frames)
                    + " frames, more than a bank can hold (2^30 - 1)"
                                           : std::string("the new sound is empty")};
        return false;
    }
    // A codec with no entry passes this check, and only an entry that refuses encoded data stops
    // here.
    if (const EncoderEntry* entry = encoderEntry(sub.codec); entry && !entry->takesEncoded) {
        error = {ENGINE_ERR_INVALID_ARGUMENT,
            std::string(codecName(sub.codec))
                + " data needs what only the encoder knows (its setup or coefficients): give PCM"};
        return false;
    }
    const std::uint64_t needed = storedBytesFor(sub, frames);
    // Data longer than needed is kept whole, and any non-empty data passes when the size is
    // unknown.
    if (needed != 0 && data.size() < needed) {
        error = {ENGINE_ERR_INVALID_ARGUMENT,
            "the encoded data holds " + std::to_string(data.size()) + " bytes, fewer than the "
                + std::to_string(needed) + " that " + std::to_string(frames) + " frames need"};
        return false;
    }
    out = EncodedSound{};
    out.data.assign(data.begin(), data.end());
    out.frames = frames;
    return true;
}

} // namespace cve
