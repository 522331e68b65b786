#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/decoder.h"
#include "codecs/mpeg_frames.h"

namespace cve {

namespace {

struct FrameHeader {
    unsigned version = 0; ///< header bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned layer = 0; ///< 2 or 3
    unsigned rateIndex = 0;
    std::uint32_t size = 0;
    std::uint32_t channels = 0;
};

// kbit/s by bitrate index 1..14.
constexpr std::uint32_t kMpeg1Layer2[15]
    = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::uint32_t kMpeg1Layer3[15]
    = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::uint32_t kMpeg2Layer23[15]
    = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

// Layer I is never stored in banks and free-format frames have no computable size: both are
// treated as no frame.
bool parseHeader(std::span<const std::uint8_t> data, std::uint64_t pos, FrameHeader& h)
{
    if (pos > data.size() || data.size() - pos < 4)
        return false;
    const std::uint8_t* p = data.data() + pos;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const unsigned version = (p[1] >> 3) & 3;
    const unsigned layerBits = (p[1] >> 1) & 3;
    const unsigned bitrateIndex = p[2] >> 4;
    const unsigned rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || (layerBits != 1 && layerBits != 2) || bitrateIndex == 0
        || bitrateIndex == 15 || rateIndex == 3)
        return false;
    h.version = version;
    h.layer = layerBits == 2 ? 2 : 3;
    h.rateIndex = rateIndex;
    std::uint32_t rate = kMpeg1Rates[rateIndex];
    if (version != 3)
        rate >>= (version == 2 ? 1 : 2);
    const std::uint32_t kbps = version == 3
        ? (h.layer == 2 ? kMpeg1Layer2 : kMpeg1Layer3)[bitrateIndex]
        : kMpeg2Layer23[bitrateIndex];
    const std::uint32_t factor = (h.layer == 3 && version != 3) ? 72 : 144;
    h.size = factor * kbps * 1000 / rate + ((p[2] >> 1) & 1);
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    return true;
}

std::uint64_t skipId3v2(std::span<const std::uint8_t> data)
{
    std::uint64_t pos = 0;
    while (data.size() - pos >= 10 && data[pos] == 'I' && data[pos + 1] == 'D'
        && data[pos + 2] == '3') {
        const std::uint8_t* p = data.data() + pos;
        const std::uint64_t body = (std::uint64_t{p[6] & 0x7Fu} << 21)
            | (std::uint64_t{p[7] & 0x7Fu} << 14) | (std::uint64_t{p[8] & 0x7Fu} << 7)
            | (p[9] & 0x7Fu);
        const std::uint64_t tag = 10 + body + ((p[5] & 0x10) ? 10 : 0);
        if (tag > data.size() - pos)
            return data.size();
        pos += tag;
    }
    return pos;
}

std::uint32_t paddingUnit(const SubSoundInfo& info, unsigned layer)
{
    if (info.channels > 2)
        return 16;
    // The 2- and 4-byte padding of mono and stereo sounds applies to Layer III only.
    if (layer != 3)
        return 0;
    if (info.bankVersion == 3 || info.bankVersion == 4) {
        if (info.bankFlags & 0x40)
            return 4;
        if (info.bankFlags & 0x20)
            return 2;
        return 0;
    }
    return 4;
}

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// A feed decoder that takes whole frames, keeps every decoded sample (no gapless trimming,
// the Info frame decoded as audio) and always gives 16-bit signed little-endian output
// with `channels` channels at the stream's own rate.
Mpg123Handle openStream(std::uint32_t channels)
{
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK)
        return nullptr;
    Mpg123Handle h(mpg123_new(nullptr, nullptr));
    if (!h)
        return nullptr;
    mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(h.get(), MPG123_ADD_FLAGS,
        MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_FORCE_ENDIAN, 0.0);
    mpg123_format_none(h.get());
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(
            h.get(), rates[i], channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h.get()) != MPG123_OK)
        return nullptr;
    return h;
}

struct Stream {
    Mpg123Handle handle;
    std::uint32_t channels = 0;
    std::uint32_t firstChannel = 0;
    std::uint64_t position = 0; ///< frames written so far
};

// Decodes what one fed frame yields and places it at the stream's position.
void drain(Stream& s, PcmData& out)
{
    const std::size_t frameBytes = std::size_t{s.channels} * 2;
    const std::size_t outStride = std::size_t{out.channels} * 2;
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int ret = mpg123_decode_frame(s.handle.get(), &num, &audio, &bytes);
        if (bytes > 0 && audio != nullptr && s.position < out.frames) {
            const std::uint64_t n
                = std::min<std::uint64_t>(bytes / frameBytes, out.frames - s.position);
            std::uint8_t* dst = out.bytes.data() + s.position * outStride + s.firstChannel * 2;
            if (frameBytes == outStride) {
                std::memcpy(dst, audio, static_cast<std::size_t>(n) * frameBytes);
            } else {
                for (std::uint64_t i = 0; i < n; ++i)
                    std::memcpy(dst + i * outStride, audio + i * frameBytes, frameBytes);
            }
            s.position += n;
        }
        if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT)
            return;
    }
}

} // namespace

MpegFrames findMpegFrames(const SubSoundInfo& info, std::span<const std::uint8_t> data)
{
    MpegFrames result;
    std::uint64_t pos = skipId3v2(data);
    FrameHeader first;
    if (!parseHeader(data, pos, first))
        return result;
    result.frameChannels = first.channels;
    result.padTo = paddingUnit(info, first.layer);
    result.samplesPerFrame = (first.layer == 3 && first.version != 3) ? 576 : 1152;
    const std::uint32_t padTo = result.padTo;

    const auto frameAt = [&](std::uint64_t at, FrameHeader& h) {
        return parseHeader(data, at, h) && h.version == first.version && h.layer == first.layer
            && h.rateIndex == first.rateIndex;
    };
    FrameHeader h;
    while (frameAt(pos, h) && h.size <= data.size() - pos) {
        result.frames.push_back({pos, h.size});
        std::uint64_t next = pos + h.size;
        if (padTo > 1)
            next = (next - pos + padTo - 1) / padTo * padTo + pos;
        // A few banks pad some frames by one unit more than the rule says.
        FrameHeader probe;
        if (padTo > 0 && next < data.size() && !frameAt(next, probe)
            && frameAt(next + padTo, probe))
            next += padTo;
        pos = next;
    }
    return result;
}

namespace {

// More than two channels are several streams interleaved frame by frame; each stream
// carries the first frame's channel count, the last one what remains.
std::uint32_t streamCountOf(const SubSoundInfo& info, const MpegFrames& found)
{
    const std::uint32_t perStream = info.channels > 2 ? found.frameChannels : info.channels;
    return perStream == 0 ? 0 : (info.channels + perStream - 1) / perStream;
}

} // namespace

std::uint64_t framesHeldByMpeg(const SubSoundInfo& info, std::span<const std::uint8_t> data)
{
    const MpegFrames found = findMpegFrames(info, data);
    const std::uint32_t streamCount = streamCountOf(info, found);
    if (streamCount == 0)
        return 0;
    // Every frame decodes to its full count (nothing is trimmed); a stream has its share of
    // the frames, the first streams one more when the count does not divide.
    const std::uint64_t perStream = (found.frames.size() + streamCount - 1) / streamCount;
    return perStream * found.samplesPerFrame;
}

EngineResult decodeMpeg(const SubSoundInfo& info, std::span<const std::uint8_t> data, PcmData& out)
{
    if (!allocatePcm16(info, out))
        return ENGINE_ERR_MEMORY;
    const MpegFrames found = findMpegFrames(info, data);
    if (found.frames.empty())
        return ENGINE_OK; // silence: all-zero or unreadable data

    const std::uint32_t perStream = info.channels > 2 ? found.frameChannels : info.channels;
    const std::uint32_t streamCount = streamCountOf(info, found);
    std::vector<Stream> streams(streamCount);
    for (std::uint32_t i = 0; i < streamCount; ++i) {
        Stream& s = streams[i];
        s.firstChannel = i * perStream;
        s.channels = std::min(perStream, info.channels - s.firstChannel);
        s.handle = openStream(s.channels);
        if (!s.handle)
            return ENGINE_ERR_MEMORY;
    }

    std::uint32_t finished = 0;
    for (std::size_t i = 0; i < found.frames.size() && finished < streamCount; ++i) {
        Stream& s = streams[i % streamCount];
        if (s.position >= out.frames)
            continue;
        const MpegFrame& f = found.frames[i];
        if (mpg123_feed(s.handle.get(), data.data() + f.offset, f.size) != MPG123_OK)
            continue;
        drain(s, out);
        if (s.position >= out.frames)
            ++finished;
    }
    return ENGINE_OK;
}

} // namespace cve
