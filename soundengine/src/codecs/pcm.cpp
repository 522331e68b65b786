// Uncompressed PCM of every depth, turned into what a WAV file holds: 8-bit unsigned,
// 16/24/32-bit signed little-endian. Float becomes 32-bit integer, x * 2147483647
// truncated toward zero and clamped to the integer range (NaN gives 0): a WAV with the
// integer PCM tag cannot carry float.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/decoder.h"
#include "codecs/stored.h"

namespace cve {
namespace {

std::uint32_t storedBytesPerValue(Codec codec)
{
    switch (codec) {
    case Codec::Pcm8:
        return 1;
    case Codec::Pcm16:
        return 2;
    case Codec::Pcm24:
        return 3;
    case Codec::Pcm32:
    case Codec::PcmFloat:
        return 4;
    default:
        return 0;
    }
}

std::int32_t floatToInt32(std::uint32_t bitsOfFloat)
{
    float value;
    std::memcpy(&value, &bitsOfFloat, sizeof value);
    const double scaled = double{value} * 2147483647.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(scaled);
}

std::uint64_t framesHeldByPcm(const SubSoundInfo& info, SoundData&)
{
    const std::uint64_t frameBytes = std::uint64_t{storedBytesPerValue(info.codec)} * info.channels;
    if (frameBytes == 0)
        return 0;
    // Whole frames only: a last frame cut short is data that ends early, not a frame.
    return info.dataSize / frameBytes;
}

// Stored frames in pieces of about this many bytes.
constexpr std::size_t kPieceBytes = 64 * 1024;

class PcmStreamOf final : public PcmStream {
public:
    PcmStreamOf(const SubSoundInfo& info, SoundData data, std::uint32_t width)
        : PcmStream(info, width * 8)
        , data_(std::move(data))
        , codec_(info.codec)
        , width_(width)
        , bigEndian_(info.bigEndian)
        , flip_(info.codec == Codec::Pcm8 && info.pcm8Signed ? 0x80 : 0x00)
        , pieceFrames_(std::max<std::size_t>(1,
              static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, data_.windowSize()))
                  / frameBytes()))
    {
    }

private:
    std::span<const std::uint8_t> decodeNext() override
    {
        const std::size_t frameSize = frameBytes();
        const std::span<const std::uint8_t> src = data_.view(at_, pieceFrames_ * frameSize);
        if (src.empty())
            return {};
        at_ += src.size();
        const bool plain = this->plain();
        if (plain && src.size() % frameSize == 0)
            return src; // already as a WAV file holds it
        // A last partial frame: the values it lacks stay silent.
        const std::size_t bytes = (src.size() + frameSize - 1) / frameSize * frameSize;
        out_.assign(bytes, codec_ == Codec::Pcm8 ? 0x80 : 0);
        convert(src, plain);
        return {out_.data(), bytes};
    }

    std::uint32_t readSize() const override
    {
        return plain() ? kStraightReadBytes : kDecodedReadBytes;
    }

    // Stored as a WAV file holds it: read straight into the caller's buffer.
    std::uint64_t decodeInto(std::uint8_t* out, std::uint64_t count) override
    {
        const std::size_t frameSize = frameBytes();
        if (!plain() || data_.size() - std::min(at_, data_.size()) < frameSize)
            return 0; // a last partial frame goes the other way
        const std::uint64_t whole = (data_.size() - at_) / frameSize;
        const auto n = static_cast<std::size_t>(std::min(count, whole) * frameSize);
        const std::size_t got = data_.copy(at_, out, n);
        at_ += got;
        return got / frameSize;
    }

    /// Stored as a WAV file holds it.
    bool plain() const
    {
        return codec_ != Codec::PcmFloat && flip_ == 0 && (!bigEndian_ || width_ == 1);
    }

    void convert(std::span<const std::uint8_t> in, bool plain)
    {
        const std::size_t values = in.size() / width_;
        const std::uint8_t* src = in.data();
        std::uint8_t* dst = out_.data();
        if (plain) {
            std::memcpy(dst, src, values * width_);
        } else if (codec_ == Codec::Pcm8) {
            for (std::size_t i = 0; i < values; ++i)
                dst[i] = static_cast<std::uint8_t>(src[i] ^ flip_);
        } else if (codec_ == Codec::PcmFloat) {
            for (std::size_t i = 0; i < values; ++i) {
                const std::uint8_t* p = src + i * 4;
                const std::uint32_t raw = bigEndian_ ? (std::uint32_t{p[0]} << 24)
                        | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
                                                     : readU32(p);
                putU32(dst + i * 4, static_cast<std::uint32_t>(floatToInt32(raw)));
            }
        } else {
            for (std::size_t i = 0; i < values; ++i)
                for (std::uint32_t b = 0; b < width_; ++b)
                    dst[i * width_ + b] = src[i * width_ + (width_ - 1 - b)];
        }
    }

    std::uint64_t seekData(std::uint64_t frame) override
    {
        at_ = frame * frameBytes();
        return frame;
    }
    void restart() override { at_ = 0; }

    SoundData data_;
    Codec codec_;
    std::uint32_t width_;
    bool bigEndian_;
    std::uint8_t flip_;
    std::size_t pieceFrames_;
    std::uint64_t at_ = 0; ///< next byte of the data
    std::vector<std::uint8_t> out_;
};

EngineResult openPcm(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    const std::uint32_t width = storedBytesPerValue(info.codec);
    if (width == 0)
        return ENGINE_ERR_FORMAT;
    if (info.channels == 0 || info.channels > 255)
        return ENGINE_ERR_FILE_LOAD;
    const std::uint64_t frameBytes = std::uint64_t{width} * info.channels;
    // A header may promise a little more than the data holds (the rest is silence), but not
    // so much more that a tiny bank could demand gigabytes.
    if (info.frames > (data.size() + (std::uint64_t{1} << 24)) / frameBytes)
        return ENGINE_ERR_FILE_LOAD;
    if (info.frames * frameBytes > 0xFFFFFFFFull)
        return ENGINE_ERR_MEMORY; // beyond the interface's 32-bit lengths
    out = std::make_unique<PcmStreamOf>(info, std::move(data), width);
    return ENGINE_OK;
}

int storedAsPcm(const SubSoundInfo&, SoundData&)
{
    return ENGINE_STORED_PCM;
}

int storedAsFloat(const SubSoundInfo&, SoundData&)
{
    return ENGINE_STORED_PCM_FLOAT;
}

/// Float samples as stored, cut or padded with silence to `frames`.
EngineResult readStoredFloat(const SubSoundInfo& info, std::uint64_t frames, SoundData& data,
    EnginePacketSink sink, void* context)
{
    const std::uint64_t frameBytes = std::uint64_t{4} * info.channels;
    const std::uint64_t pieceFrames = std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(64 * 1024, data.windowSize()) / frameBytes);
    std::vector<std::uint8_t> piece;
    for (std::uint64_t at = 0; at < frames;) {
        const std::uint64_t count = std::min(pieceFrames, frames - at);
        const auto bytes = static_cast<std::size_t>(count * frameBytes);
        const std::span<const std::uint8_t> stored = data.view(at * frameBytes, bytes);
        std::span<const std::uint8_t> out = stored;
        if (stored.size() < bytes) {
            // The data ends inside the sound: the rest is silence, as the decoded PCM has it.
            piece.assign(bytes, 0);
            std::memcpy(piece.data(), stored.data(), stored.size());
            out = piece;
        }
        if (!givePacket(sink, context, out))
            break;
        at += count;
    }
    return ENGINE_OK;
}

} // namespace

// PCM as stored goes into a WAV from its decoded form, which is the same samples; float is
// handed out as it stands for a float WAV.
extern constinit const CodecEntry kPcm8Codec{
    Codec::Pcm8, "PCM8", openPcm, framesHeldByPcm, false, 8, storedAsPcm};
extern constinit const CodecEntry kPcm16Codec{
    Codec::Pcm16, "PCM16", openPcm, framesHeldByPcm, false, 16, storedAsPcm};
extern constinit const CodecEntry kPcm24Codec{
    Codec::Pcm24, "PCM24", openPcm, framesHeldByPcm, false, 24, storedAsPcm};
extern constinit const CodecEntry kPcm32Codec{
    Codec::Pcm32, "PCM32", openPcm, framesHeldByPcm, false, 32, storedAsPcm};
extern constinit const CodecEntry kPcmFloatCodec{Codec::PcmFloat, "PCMFLOAT", openPcm,
    framesHeldByPcm, false, 32, storedAsFloat, readStoredFloat};

} // namespace cve
