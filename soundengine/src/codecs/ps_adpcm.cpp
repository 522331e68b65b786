/*
 * Decodes PS ADPCM sub-sounds into 16-bit PCM through BlockStream, where one block is one 16-byte
 * frame giving 28 samples per channel, decoded in runs of 128 blocks. The data lays frames out
 * either interleaved frame by frame across channels or with each channel stored whole in its own
 * equal part. Each channel carries its two-sample history from frame to frame, and restart clears
 * it. The codec entry registers the opener and the frame count.
 */
#include <cstdint>

#include "codecs/decoder.h"
#include "codecs/pcm16_writer.h"
#include "codecs/ps_adpcm.h"

namespace cve {

namespace {

using ps::kFrameBytes;
constexpr std::uint64_t kFramesPerFrame = ps::kSamplesPerFrame;

constexpr std::uint64_t kFramesPerRun = 128;

class PsStream final : public BlockStream {
public:
    PsStream(const SubSoundInfo& info, SoundData data)
        : BlockStream(info, kFramesPerFrame, kFramesPerRun, false)
        , whole_(info.channelsStoredWhole)
        , size_(data.size())
        , part_(data.size() / info.channels)
        , channels_(info.channels)
    {
        // With channels stored whole there is one window per channel, indexed by channel;
        // interleaved data reads only window 0.
        data_ = channelWindows(data, info.channels, whole_);
    }

private:
    // The history keeps each sum unclamped (ps::sum).
    struct Channel {
        float h1 = 0.0f;
        float h2 = 0.0f;
        // Once set, the channel's later frames are skipped until restart.
        bool ended = false;
    };

    bool decodeBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* out) override
    {
        const auto channels = static_cast<std::uint32_t>(channels_.size());
        bool any = false;
        for (std::uint32_t c = 0; c < channels; ++c) {
            Channel& ch = channels_[c];
            for (std::uint64_t f = first; f < first + count && !ch.ended; ++f) {
                std::uint64_t at = 0;
                if (whole_) {
                    // Channel c owns part_ bytes from c * part_; with part_ 40, frame 2 needs
                    // bytes 32..47 and ends the channel.
                    ch.ended = (f + 1) * kFrameBytes > part_;
                    at = c * part_ + f * kFrameBytes;
                } else {
                    // Frame f of channel c: with 2 channels, f 3 and c 1, it starts at (3 * 2 + 1)
                    // * 16 = 112.
                    at = (f * channels + c) * kFrameBytes;
                    ch.ended = at + kFrameBytes > size_;
                }
                const std::span<const std::uint8_t> frame = ch.ended
                    ? std::span<const std::uint8_t>()
                    : data_[whole_ ? c : 0].view(at, kFrameBytes);
                if (frame.size() < kFrameBytes) {
                    ch.ended = true;
                    break;
                }
                any = true;
                // Each frame fills 28 samples times channels times 2 bytes of the output.
                decodeFrame(
                    frame.data(), ch, out + (f - first) * kFramesPerFrame * channels * 2, c);
            }
        }
        // False only when no channel had a whole frame in the range.
        return any;
    }

    void decodeFrame(const std::uint8_t* frame, Channel& ch, std::uint8_t* out, std::uint32_t c)
    {
        unsigned filter = frame[0] >> 4;
        unsigned shift = frame[0] & 0x0F;
        // Damaged headers: out-of-range values decode as the usual safe pair.
        if (filter >= ps::kFilters)
            filter = 0;
        if (shift > ps::kMaxShift)
            shift = 9;
        // A frame flagged 7 marks the end of the sound and holds no audio.
        if (frame[1] == ps::kEndMarker)
            return;
        for (std::uint64_t n = 0; n < kFramesPerFrame; ++n) {
            const unsigned byte = frame[2 + n / 2];
            // Low nibble first: byte 0x9A gives 10, so -6, then 9, so -7.
            const unsigned nibble = (n & 1) ? (byte >> 4) : (byte & 0x0F);
            const std::int32_t v = nibble >= 8 ? std::int32_t(nibble) - 16 : nibble;
            const float s = ps::sum(v, shift, filter, ch.h1, ch.h2);
            // The history takes the unclamped sum; only the output is clamped.
            ch.h2 = ch.h1;
            ch.h1 = s;
            put(out, n, c, ps::clampOut(s));
        }
    }

    void restart() override
    {
        BlockStream::restart();
        // Clearing history and end flags makes a replay from the start decode as the first pass
        // did.
        for (Channel& ch : channels_)
            ch = Channel{};
    }

    bool whole_;
    std::uint64_t size_;
    std::uint64_t part_;
    std::vector<Channel> channels_;
    std::vector<SoundData> data_;
};

std::uint64_t framesHeldByPsAdpcm(const SubSoundInfo& info, SoundData&)
{
    if (info.channels == 0)
        return 0;
    // With 1000 bytes and 2 channels: 500 per channel, 31 whole frames, 868 frames of samples.
    const std::uint64_t perChannel = info.dataSize / info.channels;
    // Whole frames only: a last frame cut short is data that ends early.
    return perChannel / kFrameBytes * kFramesPerFrame;
}

EngineResult openPsAdpcm(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    return openDecodedStream<PsStream>(info, std::move(data), out);
}

} // namespace

extern constinit const CodecEntry kPsAdpcmCodec{
    Codec::PsAdpcm, "PSX", openPsAdpcm, framesHeldByPsAdpcm, false, 16};

} // namespace cve
