// MPEG: new audio as Layer III through libmp3lame, loaded at the first MPEG job, at constant
// bitrate near the old sound's, with neither an Info frame nor tags, so that every frame the
// bank holds is audio. Each frame is padded with zeros to the bank's unit; more than two
// channels are stereo streams (the last one mono for an odd count) interleaved frame by
// frame, padded to 16 bytes, as the reader expects them.
//
// The engine decodes from the first frame and cuts at the header's length, so the encoder's
// delay (the encoder's own and the decoder's, about 1105 samples) is kept at the start, as in
// the banks the vendor's tools write, and the length covers the whole new sound after it.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <vector>

#include "codecs/mpeg_frames.h"
#include "soundengine/run_time_library.h"
#include "writer/encoder.h"

namespace cve {
namespace {

struct LameApi {
    decltype(&::lame_init) init = nullptr;
    decltype(&::lame_close) close = nullptr;
    decltype(&::lame_set_num_channels) setChannels = nullptr;
    decltype(&::lame_set_in_samplerate) setInRate = nullptr;
    decltype(&::lame_set_out_samplerate) setOutRate = nullptr;
    decltype(&::lame_set_brate) setBitrate = nullptr;
    decltype(&::lame_set_mode) setMode = nullptr;
    decltype(&::lame_set_VBR) setVbr = nullptr;
    decltype(&::lame_set_bWriteVbrTag) setInfoFrame = nullptr;
    decltype(&::lame_set_write_id3tag_automatic) setTags = nullptr;
    decltype(&::lame_set_quality) setQuality = nullptr;
    decltype(&::lame_set_errorf) setErrorf = nullptr;
    decltype(&::lame_set_debugf) setDebugf = nullptr;
    decltype(&::lame_set_msgf) setMsgf = nullptr;
    decltype(&::lame_init_params) initParams = nullptr;
    decltype(&::lame_encode_buffer_ieee_float) encode = nullptr;
    decltype(&::lame_encode_flush) flush = nullptr;
    decltype(&::lame_get_encoder_delay) encoderDelay = nullptr;
};

const LameApi* lame()
{
    static const LameApi* api
        = loadRunTimeLibrary<LameApi>("libmp3lame.so.0", [](void* library, auto& loaded) {
              return lookUp(library, "lame_init", loaded.init)
                  && lookUp(library, "lame_close", loaded.close)
                  && lookUp(library, "lame_set_num_channels", loaded.setChannels)
                  && lookUp(library, "lame_set_in_samplerate", loaded.setInRate)
                  && lookUp(library, "lame_set_out_samplerate", loaded.setOutRate)
                  && lookUp(library, "lame_set_brate", loaded.setBitrate)
                  && lookUp(library, "lame_set_mode", loaded.setMode)
                  && lookUp(library, "lame_set_VBR", loaded.setVbr)
                  && lookUp(library, "lame_set_bWriteVbrTag", loaded.setInfoFrame)
                  && lookUp(library, "lame_set_write_id3tag_automatic", loaded.setTags)
                  && lookUp(library, "lame_set_quality", loaded.setQuality)
                  && lookUp(library, "lame_set_errorf", loaded.setErrorf)
                  && lookUp(library, "lame_set_debugf", loaded.setDebugf)
                  && lookUp(library, "lame_set_msgf", loaded.setMsgf)
                  && lookUp(library, "lame_init_params", loaded.initParams)
                  && lookUp(library, "lame_encode_buffer_ieee_float", loaded.encode)
                  && lookUp(library, "lame_encode_flush", loaded.flush)
                  && lookUp(library, "lame_get_encoder_delay", loaded.encoderDelay);
          });
    return api;
}

void quiet(const char*, va_list) { }

/// What mpg123 adds to the encoder's delay before the first input sample comes out.
constexpr std::uint64_t kDecoderDelay = 529;

constexpr std::uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kMpeg1Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

std::uint32_t mpegRateNear(std::uint32_t rate)
{
    return *std::min_element(std::begin(kRates), std::end(kRates), [rate](auto a, auto b) {
        const auto da = a > rate ? a - rate : rate - a;
        const auto db = b > rate ? b - rate : rate - b;
        return da < db;
    });
}

std::uint32_t streamsOf(std::uint32_t channels)
{
    return (channels + 1) / 2;
}

/// The constant bitrate of each stream nearest to what the old sound's data gives per stream.
int bitrateFor(const SubSoundInfo& sub, std::uint32_t rate)
{
    const std::uint32_t streams = streamsOf(sub.channels);
    const bool mpeg1 = rate >= 32000;
    double wanted = mpeg1 ? 128.0 : 64.0;
    if (sub.frames > 0 && sub.rate > 0 && sub.dataSize > 0)
        wanted = static_cast<double>(sub.dataSize) * 8.0 * sub.rate
            / static_cast<double>(sub.frames) / 1000.0 / streams;
    const int* first = mpeg1 ? std::begin(kMpeg1Bitrates) : std::begin(kMpeg2Bitrates);
    const int* last = mpeg1 ? std::end(kMpeg1Bitrates) : std::end(kMpeg2Bitrates);
    return *std::min_element(first, last,
        [wanted](int a, int b) { return std::abs(a - wanted) < std::abs(b - wanted); });
}

struct LameCloser {
    const LameApi* api;
    void operator()(lame_global_flags* flags) const { api->close(flags); }
};
using Lame = std::unique_ptr<lame_global_flags, LameCloser>;

/// One stream of `channels` (1 or 2) channels, from channel `first` of the interleaved PCM,
/// as the encoder's bytes; its delay in `delay`.
bool encodeStream(const LameApi& api, std::span<const float> pcm, std::uint32_t width,
    std::uint32_t first, std::uint32_t channels, std::uint32_t rate, int bitrate,
    std::vector<std::uint8_t>& bytes, std::uint64_t& delay)
{
    Lame flags(api.init(), LameCloser{&api});
    if (!flags)
        return false;
    api.setErrorf(flags.get(), quiet);
    api.setDebugf(flags.get(), quiet);
    api.setMsgf(flags.get(), quiet);
    api.setChannels(flags.get(), static_cast<int>(channels));
    api.setInRate(flags.get(), static_cast<int>(rate));
    api.setOutRate(flags.get(), static_cast<int>(rate));
    api.setMode(flags.get(), channels == 1 ? MONO : JOINT_STEREO);
    api.setVbr(flags.get(), vbr_off);
    api.setBitrate(flags.get(), bitrate);
    api.setInfoFrame(flags.get(), 0);
    api.setTags(flags.get(), 0);
    api.setQuality(flags.get(), 2);
    if (api.initParams(flags.get()) < 0)
        return false;
    delay = static_cast<std::uint64_t>(api.encoderDelay(flags.get()));

    constexpr std::size_t kPiece = 8192;
    std::vector<float> left(kPiece);
    std::vector<float> right(kPiece);
    std::vector<unsigned char> out(kPiece * 5 / 4 + 7200);
    const std::size_t frames = pcm.size() / width;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kPiece, frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            const float* at = pcm.data() + (done + i) * width + first;
            left[i] = at[0];
            right[i] = channels == 2 ? at[1] : at[0];
        }
        const int made = api.encode(flags.get(), left.data(), right.data(), static_cast<int>(n),
            out.data(), static_cast<int>(out.size()));
        if (made < 0)
            return false;
        bytes.insert(bytes.end(), out.begin(), out.begin() + made);
        done += n;
    }
    const int made = api.flush(flags.get(), out.data(), static_cast<int>(out.size()));
    if (made < 0)
        return false;
    bytes.insert(bytes.end(), out.begin(), out.begin() + made);
    return true;
}

/// The frames of an encoder's output, [offset, offset + size) each; false when a frame does
/// not follow the last.
bool framesOf(const std::vector<std::uint8_t>& bytes, std::vector<MpegFrame>& frames)
{
    std::uint64_t at = 0;
    while (at + 4 <= bytes.size()) {
        const std::uint32_t size = mpegFrameBytes(bytes.data() + at);
        if (size == 0 || size > bytes.size() - at)
            return false;
        frames.push_back({at, size});
        at += size;
    }
    return at == bytes.size();
}

std::uint32_t samplesPerFrame(std::uint32_t rate)
{
    return rate >= 32000 ? 1152 : 576;
}

bool mpegReplaceFormat(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error)
{
    if (!lame()) {
        error = {ENGINE_ERR_FORMAT,
            "new MPEG audio cannot be encoded: libmp3lame (libmp3lame.so.0) is not installed"};
        return false;
    }
    out = {mpegRateNear(sub.rate), sub.channels, {}};
    if (out.rate != sub.rate)
        out.note = "MPEG has no rate of " + std::to_string(sub.rate) + " Hz: the rate changed to "
            + std::to_string(out.rate) + " Hz";
    return true;
}

bool encodeMpeg(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError& error)
{
    ReplaceFormat format;
    if (!mpegReplaceFormat(sub, format, error))
        return false;
    const LameApi& api = *lame();
    const std::uint32_t channels = format.channels;
    const std::uint32_t streams = streamsOf(channels);
    const int bitrate = bitrateFor(sub, format.rate);
    const std::uint32_t padTo = channels > 2 ? 16 : sub.mpegPadding;

    std::vector<std::vector<std::uint8_t>> bytes(streams);
    std::vector<std::vector<MpegFrame>> streamFrames(streams);
    std::uint64_t delay = 0;
    for (std::uint32_t s = 0; s < streams; ++s) {
        const std::uint32_t first = s * 2;
        const std::uint32_t count = std::min<std::uint32_t>(2, channels - first);
        if (!encodeStream(api, pcm, channels, first, count, format.rate, bitrate, bytes[s], delay)
            || !framesOf(bytes[s], streamFrames[s])
            || streamFrames[s].size() != streamFrames[0].size() || streamFrames[s].empty()) {
            error = {ENGINE_ERR_FORMAT,
                "libmp3lame could not encode the new sound at " + std::to_string(format.rate)
                    + " Hz and " + std::to_string(bitrate) + " kbit/s"};
            return false;
        }
    }
    for (std::size_t f = 0; f < streamFrames[0].size(); ++f) {
        for (std::uint32_t s = 0; s < streams; ++s) {
            const MpegFrame& frame = streamFrames[s][f];
            const auto* begin = bytes[s].data() + frame.offset;
            out.data.insert(out.data.end(), begin, begin + frame.size);
            const std::uint32_t stored
                = padTo > 1 ? (frame.size + padTo - 1) / padTo * padTo : frame.size;
            out.data.resize(out.data.size() + (stored - frame.size), 0);
        }
    }
    const std::uint64_t decoded = streamFrames[0].size() * samplesPerFrame(format.rate);
    out.frames = std::min({frames + delay + kDecoderDelay, decoded, kMaxReplacementFrames});
    return true;
}

} // namespace

extern constinit const EncoderEntry kMpegEncoder{
    Codec::Mpeg, encodeMpeg, mpegReplaceFormat, nullptr};

} // namespace cve
