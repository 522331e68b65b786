// Which codecs the writer encodes, in what format new audio must come, and the checks on
// data given already encoded.
#include "codecs/decoder.h"
#include "codecs/dsp_adpcm.h"
#include "codecs/fadpcm.h"
#include "codecs/ima_adpcm.h"
#include "codecs/ps_adpcm.h"
#include "writer/encoder.h"

namespace cve {
namespace {

bool isPcm(Codec codec)
{
    return codec == Codec::Pcm8 || codec == Codec::Pcm16 || codec == Codec::Pcm24
        || codec == Codec::Pcm32 || codec == Codec::PcmFloat;
}

bool encodes(Codec codec)
{
    return isPcm(codec) || codec == Codec::Fadpcm || codec == Codec::Vorbis || codec == Codec::Mpeg
        || codec == Codec::ImaAdpcm || codec == Codec::DspAdpcm || codec == Codec::PsAdpcm;
}

std::uint64_t blocksOf(std::uint64_t frames, std::uint64_t framesPerBlock)
{
    return (frames + framesPerBlock - 1) / framesPerBlock;
}

bool cannotEncode(const SubSoundInfo& sub, RebuildError& error)
{
    error = {ENGINE_ERR_FORMAT,
        std::string("new audio cannot be encoded as ") + codecName(sub.codec) + " here"};
    return false;
}

} // namespace

std::uint64_t storedBytesFor(const SubSoundInfo& sub, std::uint64_t frames)
{
    switch (sub.codec) {
    case Codec::Pcm8:
        return frames * sub.channels;
    case Codec::Pcm16:
        return frames * sub.channels * 2;
    case Codec::Pcm24:
        return frames * sub.channels * 3;
    case Codec::Pcm32:
    case Codec::PcmFloat:
        return frames * sub.channels * 4;
    case Codec::Fadpcm:
        return blocksOf(frames, fadpcm::kSamplesPerFrame) * fadpcm::kFrameBytes * sub.channels;
    case Codec::ImaAdpcm:
        return blocksOf(frames, ima::kFramesPerBlock) * ima::kBytesPerChannel * sub.channels;
    case Codec::DspAdpcm:
        return channelPartBytes(sub, blocksOf(frames, dsp::kSamplesPerFrame), dsp::kFrameBytes)
            * sub.channels;
    case Codec::PsAdpcm:
        return channelPartBytes(sub, blocksOf(frames, ps::kSamplesPerFrame), ps::kFrameBytes)
            * sub.channels;
    default:
        return 0;
    }
}

std::uint64_t channelPartBytes(
    const SubSoundInfo& sub, std::uint64_t frameCount, std::uint64_t frameBytes)
{
    constexpr std::uint64_t kFsb5Align = 32;
    std::uint64_t part = frameCount * frameBytes;
    if (sub.channelsStoredWhole && sub.bankVersion == 5)
        while (part * sub.channels % kFsb5Align != 0)
            part += frameBytes;
    return part;
}

bool replaceFormatOf(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error)
{
    if (!encodes(sub.codec))
        return cannotEncode(sub, error);
    if (sub.rate == 0 || sub.channels == 0 || sub.channels > 255) {
        error = {
            ENGINE_ERR_FILE_LOAD, "the sub-sound's header gives no usable rate or channel count"};
        return false;
    }
    if (sub.codec == Codec::Vorbis)
        return vorbisReplaceFormat(sub, out, error);
    if (sub.codec == Codec::Mpeg)
        return mpegReplaceFormat(sub, out, error);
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
    if (pcm.size() / format.channels < frames) {
        error = {ENGINE_ERR_INVALID_ARGUMENT, "the new sound holds fewer frames than it claims"};
        return false;
    }
    pcm = pcm.first(static_cast<std::size_t>(frames * format.channels));
    out = EncodedSound{};
    out.frames = frames;
    if (format.rate != sub.rate)
        out.rate = format.rate;
    if (sub.codec == Codec::Vorbis)
        return encodeVorbis(sub, pcm, frames, out, error);
    if (sub.codec == Codec::Mpeg)
        return encodeMpeg(sub, pcm, frames, out, error);
    switch (sub.codec) {
    case Codec::Fadpcm:
        encodeFadpcm(format.channels, pcm, frames, out);
        break;
    case Codec::ImaAdpcm:
        encodeImaAdpcm(sub, pcm, frames, out);
        break;
    case Codec::DspAdpcm:
        encodeDspAdpcm(sub, pcm, frames, out);
        break;
    case Codec::PsAdpcm:
        encodePsAdpcm(sub, pcm, frames, out);
        break;
    default:
        encodePcm(sub, pcm, out);
        break;
    }
    return true;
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
    if (sub.codec == Codec::Vorbis || sub.codec == Codec::DspAdpcm) {
        error = {ENGINE_ERR_INVALID_ARGUMENT,
            std::string(codecName(sub.codec))
                + " data needs what only the encoder knows (its setup or coefficients): give PCM"};
        return false;
    }
    const std::uint64_t needed = storedBytesFor(sub, frames);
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
