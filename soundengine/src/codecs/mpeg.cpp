#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "codecs/decoder.h"
#include "codecs/mpeg_frames.h"
#include "codecs/stored.h"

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
bool parseHeaderBytes(const std::uint8_t* p, FrameHeader& h)
{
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

bool parseHeader(SoundData& data, std::uint64_t pos, FrameHeader& h)
{
    const std::span<const std::uint8_t> bytes = data.view(pos, 4);
    return bytes.size() >= 4 && parseHeaderBytes(bytes.data(), h);
}

std::uint64_t skipId3v2(SoundData& data)
{
    std::uint64_t pos = 0;
    for (;;) {
        const std::span<const std::uint8_t> tagHead = data.view(pos, 10);
        if (tagHead.size() < 10 || tagHead[0] != 'I' || tagHead[1] != 'D' || tagHead[2] != '3')
            break;
        const std::uint8_t* p = tagHead.data();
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
    // The bank's padding of mono and stereo sounds applies to Layer III only.
    return layer == 3 ? info.mpegPadding : 0;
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

} // namespace

MpegFrameWalker::MpegFrameWalker(const SubSoundInfo& info, SoundData& data)
    : data_(data)
{
    pos_ = skipId3v2(data);
    FrameHeader first;
    if (!parseHeader(data, pos_, first)) {
        ended_ = true;
        return;
    }
    version_ = first.version;
    layer_ = first.layer;
    rateIndex_ = first.rateIndex;
    frameChannels_ = first.channels;
    padTo_ = paddingUnit(info, first.layer);
    samplesPerFrame_ = (first.layer == 3 && first.version != 3) ? 576 : 1152;
}

bool MpegFrameWalker::matches(std::uint64_t at, std::uint32_t& size)
{
    FrameHeader h;
    if (!parseHeader(data_, at, h) || h.version != version_ || h.layer != layer_
        || h.rateIndex != rateIndex_)
        return false;
    size = h.size;
    return true;
}

bool MpegFrameWalker::next(MpegFrame& frame)
{
    std::uint32_t size = 0;
    if (ended_ || !matches(pos_, size) || size > data_.size() - pos_) {
        ended_ = true;
        return false;
    }
    frame = {pos_, size};
    std::uint64_t next = pos_ + size;
    if (padTo_ > 1)
        next = (next - pos_ + padTo_ - 1) / padTo_ * padTo_ + pos_;
    // A few banks pad some frames by one unit more than the rule says.
    std::uint32_t probe = 0;
    if (padTo_ > 0 && next < data_.size() && !matches(next, probe) && matches(next + padTo_, probe))
        next += padTo_;
    pos_ = next;
    return true;
}

std::uint32_t mpegFrameBytes(const std::uint8_t* header)
{
    FrameHeader h;
    return parseHeaderBytes(header, h) ? h.size : 0;
}

MpegFrames findMpegFrames(const SubSoundInfo& info, std::span<const std::uint8_t> data)
{
    SoundData whole(data);
    MpegFrameWalker walker(info, whole);
    MpegFrames result;
    result.frameChannels = walker.frameChannels();
    result.padTo = walker.padTo();
    result.samplesPerFrame = walker.samplesPerFrame();
    for (MpegFrame f; walker.next(f);)
        result.frames.push_back(f);
    return result;
}

namespace {

// More than two channels are several streams interleaved frame by frame; each stream
// carries the first frame's channel count, the last one what remains.
std::uint32_t channelsPerStream(const SubSoundInfo& info, std::uint32_t frameChannels)
{
    return info.channels > 2 ? frameChannels : info.channels;
}

std::uint32_t streamCountOf(const SubSoundInfo& info, std::uint32_t frameChannels)
{
    const std::uint32_t perStream = channelsPerStream(info, frameChannels);
    return perStream == 0 ? 0 : (info.channels + perStream - 1) / perStream;
}

// One stream of frames and the decoder for it.
struct Stream {
    Mpg123Handle handle;
    std::uint32_t channels = 0;
    std::uint32_t firstChannel = 0;
    std::uint64_t position = 0; ///< frames of the sound it has decoded
};

// The decoded frames of every stream meet in a staging area of interleaved frames; the
// frames all streams have passed go out. Streams advance in turn, so no stream is ever more
// than a frame or two ahead of another.
class MpegStream final : public PcmStream {
public:
    MpegStream(const SubSoundInfo& info, SoundData data)
        : PcmStream(info, 16)
        , info_(info)
        , data_(std::move(data))
    {
    }

    EngineResult start()
    {
        walker_.emplace(info_, data_);
        const std::uint32_t perStream = channelsPerStream(info_, walker_->frameChannels());
        const std::uint32_t count = streamCountOf(info_, walker_->frameChannels());
        streams_.clear();
        streams_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            Stream& s = streams_[i];
            s.firstChannel = i * perStream;
            s.channels = std::min(perStream, info_.channels - s.firstChannel);
            s.handle = openStream(s.channels);
            if (!s.handle)
                return ENGINE_ERR_MEMORY;
        }
        frameIndex_ = 0;
        needsFrame_ = true;
        stageBase_ = 0;
        stageEnd_ = 0;
        emitted_ = 0;
        const std::size_t room = count > 1 ? std::size_t{kStageFrames} * frameBytes() : 0;
        if (stage_.size() != room)
            stage_.assign(room, 0);
        else
            std::fill(stage_.begin(), stage_.end(), std::uint8_t{0});
        return ENGINE_OK;
    }

private:
    static constexpr std::uint64_t kStageFrames = 8 * 1152;

    std::span<const std::uint8_t> decodeNext() override
    {
        const std::size_t frameSize = frameBytes();
        // Drop what went out last time.
        if (emitted_ > 0) {
            const auto gone = static_cast<std::size_t>(emitted_ * frameSize);
            const auto kept = static_cast<std::size_t>((stageEnd_ - stageBase_) * frameSize) - gone;
            std::memmove(stage_.data(), stage_.data() + gone, kept);
            std::memset(stage_.data() + kept, 0, gone); // beyond stageEnd_ all is zero
            stageBase_ += emitted_;
            emitted_ = 0;
        }
        if (streams_.empty())
            return {}; // silence: all-zero or unreadable data
        if (streams_.size() == 1)
            return decodeOneStream();
        for (;;) {
            const std::uint64_t ready = readyUpTo();
            if (ready > stageBase_ || walker_->ended()) {
                const std::uint64_t upTo = walker_->ended() ? stageEnd_ : ready;
                emitted_ = upTo - stageBase_;
                return {stage_.data(), static_cast<std::size_t>(emitted_ * frameSize)};
            }
            feedNextFrame();
        }
    }

    // Mono and stereo, nearly every bank: the decoder's own output goes out as it is, with
    // no staging.
    std::span<const std::uint8_t> decodeOneStream()
    {
        Stream& s = streams_[0];
        const std::size_t frameSize = frameBytes();
        while (s.position < frames()) {
            if (needsFrame_) {
                MpegFrame f;
                if (!walker_->next(f))
                    return {};
                const std::span<const std::uint8_t> bytes = data_.view(f.offset, f.size);
                if (bytes.size() < f.size
                    || mpg123_feed(s.handle.get(), bytes.data(), bytes.size()) != MPG123_OK)
                    continue;
                needsFrame_ = false;
            }
            off_t num = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int ret = mpg123_decode_frame(s.handle.get(), &num, &audio, &bytes);
            needsFrame_ = ret != MPG123_OK && ret != MPG123_NEW_FORMAT;
            if (bytes > 0 && audio != nullptr) {
                const std::uint64_t n
                    = std::min<std::uint64_t>(bytes / frameSize, frames() - s.position);
                s.position += n;
                if (n > 0)
                    return {audio, static_cast<std::size_t>(n * frameSize)};
            }
        }
        return {};
    }

    // The frames every stream that still decodes has passed.
    std::uint64_t readyUpTo() const
    {
        std::uint64_t ready = UINT64_MAX;
        for (const Stream& s : streams_) {
            if (s.position < frames())
                ready = std::min(ready, s.position);
        }
        return ready == UINT64_MAX ? frames() : ready;
    }

    void feedNextFrame()
    {
        MpegFrame f;
        if (!walker_->next(f))
            return;
        Stream& s = streams_[frameIndex_++ % streams_.size()];
        if (s.position >= frames())
            return;
        const std::span<const std::uint8_t> bytes = data_.view(f.offset, f.size);
        if (bytes.size() < f.size
            || mpg123_feed(s.handle.get(), bytes.data(), bytes.size()) != MPG123_OK)
            return;
        drain(s);
    }

    // Decodes what one fed frame yields and places it at the stream's position.
    void drain(Stream& s)
    {
        const std::size_t frameBytes = std::size_t{s.channels} * 2;
        const std::size_t outStride = this->frameBytes();
        for (;;) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int ret = mpg123_decode_frame(s.handle.get(), &num, &audio, &bytes);
            if (bytes > 0 && audio != nullptr && s.position < frames()) {
                const std::uint64_t n
                    = std::min<std::uint64_t>(bytes / frameBytes, frames() - s.position);
                // A stream far ahead of another (whose frames are damaged) widens the stage.
                const std::uint64_t need = s.position + n - stageBase_;
                if (need * outStride > stage_.size())
                    stage_.resize(static_cast<std::size_t>(need * outStride), 0);
                std::uint8_t* dst
                    = stage_.data() + (s.position - stageBase_) * outStride + s.firstChannel * 2;
                if (frameBytes == outStride) {
                    std::memcpy(dst, audio, static_cast<std::size_t>(n) * frameBytes);
                } else {
                    for (std::uint64_t i = 0; i < n; ++i)
                        std::memcpy(dst + i * outStride, audio + i * frameBytes, frameBytes);
                }
                s.position += n;
                stageEnd_ = std::max(stageEnd_, s.position);
            }
            if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT)
                return;
        }
    }

    void restart() override { start(); }

    SubSoundInfo info_;
    SoundData data_;
    std::optional<MpegFrameWalker> walker_;
    std::vector<Stream> streams_;
    std::uint64_t frameIndex_ = 0;
    bool needsFrame_ = true; ///< one stream: the last frame fed is drained
    std::vector<std::uint8_t> stage_; ///< frames from stageBase_ on
    std::uint64_t stageBase_ = 0;
    std::uint64_t stageEnd_ = 0; ///< the furthest frame any stream has reached
    std::uint64_t emitted_ = 0; ///< frames handed out by the last decodeNext
};

std::uint64_t framesHeldByMpeg(const SubSoundInfo& info, SoundData& data)
{
    MpegFrameWalker walker(info, data);
    const std::uint32_t streamCount = streamCountOf(info, walker.frameChannels());
    if (streamCount == 0)
        return 0;
    std::uint64_t frames = 0;
    for (MpegFrame f; walker.next(f);)
        ++frames;
    // Every frame decodes to its full count (nothing is trimmed); a stream has its share of
    // the frames, the first streams one more when the count does not divide.
    const std::uint64_t perStream = (frames + streamCount - 1) / streamCount;
    return perStream * walker.samplesPerFrame();
}

EngineResult openMpeg(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    if (!decodedLengthIsReasonable(info))
        return ENGINE_ERR_MEMORY;
    auto stream = std::make_unique<MpegStream>(info, std::move(data));
    if (const EngineResult result = stream->start(); result != ENGINE_OK)
        return result;
    out = std::move(stream);
    return ENGINE_OK;
}

/// A stream of one or two channels as stored, of the layer its first frame gives; several
/// streams interleaved are written decoded.
int storedAsMpeg(const SubSoundInfo& info, SoundData& data)
{
    if (info.channels > 2)
        return ENGINE_STORED_DECODED;
    MpegFrameWalker walker(info, data);
    if (walker.frameChannels() != info.channels)
        return ENGINE_STORED_DECODED;
    return walker.layer() == 2 ? ENGINE_STORED_MPEG_LAYER2 : ENGINE_STORED_MPEG_LAYER3;
}

/// The frames without the bank's padding between them.
EngineResult readStoredMpeg(
    const SubSoundInfo& info, std::uint64_t, SoundData& data, EnginePacketSink sink, void* context)
{
    MpegFrameWalker walker(info, data);
    MpegFrame frame;
    while (walker.next(frame)) {
        // A frame is far smaller than the window, so one view holds it whole.
        const std::span<const std::uint8_t> bytes = data.view(frame.offset, frame.size);
        if (bytes.size() < frame.size || !givePacket(sink, context, bytes))
            break;
    }
    return ENGINE_OK;
}

} // namespace

extern constinit const CodecEntry kMpegCodec{
    Codec::Mpeg, "MPEG", openMpeg, framesHeldByMpeg, true, 16, storedAsMpeg, readStoredMpeg};

} // namespace cve
