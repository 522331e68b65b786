/*
 * Decoded PCM is handed out frame by frame through PcmStream. Its read first lets a subclass write
 * straight into the caller's buffer through decodeInto. Otherwise it copies from the span that
 * decodeNext returns, and once that span comes back empty the frames still wanted are filled with
 * silence. Seeking asks seekData for a reachable frame at or before the target, then decodes and
 * drops frames up to it. openSubSoundStream picks the codec's opener and bounds the frame count.
 * decodeWhole and HeldPcmStream turn a stream into held PCM and back.
 */
#include "codecs/decoder.h"

#include <algorithm>
#include <cstring>

namespace cve {

PcmStream::PcmStream(const SubSoundInfo& info, std::uint32_t bits)
    : channels_(info.channels)
    , bits_(bits)
    , rate_(info.rate)
    , frames_(info.frames)
{
}

PcmStream::PcmStream(
    std::uint32_t channels, std::uint32_t bits, std::uint32_t rate, std::uint64_t frames)
    : channels_(channels)
    , bits_(bits)
    , rate_(rate)
    , frames_(frames)
{
}

std::uint64_t PcmStream::read(std::uint8_t* out, std::uint64_t count)
{
    // Requests are clipped to the frames left: with frames_ 100, position_ 90 and count 32, only
    // 10 frames are produced.
    count = std::min(count, frames_ - position_);
    const std::size_t frameSize = frameBytes();
    std::uint64_t done = 0;
    while (done < count) {
        if (pending_.empty() && !dataEnded_) {
            // A result of 0 means the subclass cannot fill the caller's buffer directly here, so
            // the frames come through decodeNext instead.
            if (const std::uint64_t direct = decodeInto(out + done * frameSize, count - done)) {
                done += direct;
                continue;
            }
            pending_ = decodeNext();
            // An empty span marks the end of the data, and the flag stays set until the next seek.
            dataEnded_ = pending_.empty();
        }
        std::uint8_t* to = out + done * frameSize;
        const std::uint64_t wanted = count - done;
        if (dataEnded_) {
            // What the data lacks is silence: 0x80 is the zero of unsigned 8-bit PCM.
            std::memset(to, bits_ == 8 ? 0x80 : 0, static_cast<std::size_t>(wanted * frameSize));
            done = count;
            break;
        }
        // Only whole frames are copied; whatever is left stays in pending_ for the next call.
        const std::uint64_t n = std::min<std::uint64_t>(wanted, pending_.size() / frameSize);
        const auto bytes = static_cast<std::size_t>(n * frameSize);
        std::memcpy(to, pending_.data(), bytes);
        pending_ = pending_.subspan(bytes);
        done += n;
    }
    position_ += done;
    return done;
}

void PcmStream::seek(std::uint64_t frame)
{
    frame = std::min(frame, frames_);
    if (frame == position_)
        return;
    // Buffered data and the end flag belong to the old position and must not leak past the seek.
    pending_ = {};
    dataEnded_ = false;
    position_ = seekData(frame);
    // Decode and drop what lies between where the data could go and where we want to be.
    std::uint8_t scratch[4096];
    // For stereo 16-bit (4-byte frames), each piece is 1024 frames.
    const std::uint64_t perPiece = std::max<std::uint64_t>(1, sizeof scratch / frameBytes());
    while (position_ < frame) {
        // A read of zero frames means position_ has reached frames_, so the loop cannot advance
        // further.
        if (read(scratch, std::min(perPiece, frame - position_)) == 0)
            break;
    }
}

std::uint64_t PcmStream::seekData(std::uint64_t)
{
    // Without random access, seeking restarts at frame 0 and the caller then decodes and drops
    // everything up to the target.
    restart();
    return 0;
}

BlockStream::BlockStream(const SubSoundInfo& info, std::uint64_t blockFrames,
    std::uint64_t blocksPerRun, bool independentBlocks)
    : PcmStream(info, 16)
    , blockFrames_(blockFrames)
    , blocksPerRun_(blocksPerRun)
    , independent_(independentBlocks)
{
}

std::span<const std::uint8_t> BlockStream::decodeNext()
{
    // Never more blocks than the sound's length needs.
    const std::uint64_t blocksInSound = (frames() + blockFrames_ - 1) / blockFrames_;
    if (nextBlock_ >= blocksInSound)
        return {};
    const std::uint64_t count = std::min(blocksPerRun_, blocksInSound - nextBlock_);
    const auto bytes = static_cast<std::size_t>(count * blockFrames_ * frameBytes());
    if (run_.size() < bytes)
        run_.resize(bytes);
    // Any bytes that decodeBlocks leaves unwritten read as zero, which is 16-bit silence.
    std::memset(run_.data(), 0, bytes);
    // A failed decode returns empty, which read treats as the end of data, so the rest of the
    // sound becomes silence.
    if (!decodeBlocks(nextBlock_, count, run_.data()))
        return {};
    nextBlock_ += count;
    return {run_.data(), bytes};
}

std::uint64_t BlockStream::decodeInto(std::uint8_t* out, std::uint64_t count)
{
    // Whole blocks go straight to the caller; a block the caller has no room for goes
    // through the run buffer.
    const std::uint64_t blocks = count / blockFrames_;
    if (blocks == 0)
        return 0;
    // Only blocks actually decoded advance nextBlock_. With count 600 and blockFrames_ 256, up to
    // 512 frames go direct and the last 88 come through the run buffer.
    const std::uint64_t done = decodeWholeBlocks(nextBlock_, blocks, out);
    nextBlock_ += done;
    return done * blockFrames_;
}

std::uint64_t BlockStream::seekData(std::uint64_t frame)
{
    // Blocks that depend on earlier ones can only be reached by decoding from the start.
    if (!independent_)
        return PcmStream::seekData(frame);
    // Frame 600 with 256-frame blocks resumes at block 2, frame 512, so seek then drops 88 frames.
    nextBlock_ = frame / blockFrames_;
    return nextBlock_ * blockFrames_;
}

void BlockStream::restart()
{
    nextBlock_ = 0;
}

std::vector<SoundData> channelWindows(const SoundData& data, std::uint32_t channels, bool whole)
{
    // A window is made for each channel only when channels are stored whole; each gets a share of
    // the default window, never below kLeastWindow.
    const std::size_t count = whole ? channels : 1;
    std::vector<SoundData> windows;
    for (std::size_t i = 0; i < count; ++i)
        windows.push_back(
            data.another(std::max(SoundData::kLeastWindow, SoundData::kDefaultWindow / count)));
    return windows;
}

std::uint64_t framesToDecode(const SubSoundInfo& info, SoundData& data)
{
    const CodecEntry* entry = codecEntry(info.codec);
    if (!entry)
        return info.frames;
    // The codec may find fewer frames in the data than the header claims; with an unknown codec
    // the header's count stands.
    return std::min(info.frames, entry->framesHeld(info, data));
}

std::uint64_t framesToDecode(const SubSoundInfo& info, std::span<const std::uint8_t> data)
{
    SoundData whole(data);
    return framesToDecode(info, whole);
}

std::atomic<std::uint64_t>& decodeFrameLimit()
{
    // Zero means no limit; the value is shared by every stream opened afterwards.
    static std::atomic<std::uint64_t> limit{0};
    return limit;
}

EngineResult openSubSoundStream(
    const SubSoundInfo& info, std::uint64_t frames, SoundData data, std::unique_ptr<PcmStream>& out)
{
    const CodecEntry* entry = codecEntry(info.codec);
    if (!entry)
        return ENGINE_ERR_FORMAT;
    SubSoundInfo bounded = info;
    bounded.frames = frames;
    if (const std::uint64_t limit = decodeFrameLimit(); limit > 0)
        bounded.frames = std::min(bounded.frames, limit);
    return entry->open(bounded, std::move(data), out);
}

namespace {

/// Reads `stream` from where it is to its end into `out` (sized here).
EngineResult readWhole(PcmStream& stream, PcmData& out)
{
    const std::uint64_t frames = stream.frames() - stream.position();
    const std::uint64_t bytes = frames * stream.frameBytes();
    // The size is checked before resizing, so an oversized stream fails without allocating.
    if (bytes > 0xFFFFFFFFull)
        return ENGINE_ERR_MEMORY; // beyond the interface's 32-bit lengths
    try {
        out.bytes.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    out.channels = stream.channels();
    out.bits = stream.bits();
    out.rate = stream.rate();
    out.frames = frames;
    // The result is not checked because read fills any frames past the data's end with silence, so
    // the buffer is fully written.
    stream.read(out.bytes.data(), frames);
    return ENGINE_OK;
}

class HeldPcmStream final : public PcmStream {
public:
    explicit HeldPcmStream(std::shared_ptr<const PcmData> pcm)
        : PcmStream(pcm->channels, pcm->bits, pcm->rate, pcm->frames)
        , pcm_(std::move(pcm))
    {
    }

private:
    std::span<const std::uint8_t> decodeNext() override
    {
        const std::span<const std::uint8_t> all(pcm_->bytes);
        // After a seek, next_ may lie past the end; clamping turns that into an empty span, which
        // read takes as the end of data.
        const std::size_t at = std::min(next_, all.size());
        next_ = all.size();
        return all.subspan(at);
    }
    std::uint64_t seekData(std::uint64_t frame) override
    {
        // The position is exact, so PcmStream::seek has nothing to decode and drop.
        next_ = static_cast<std::size_t>(frame * frameBytes());
        return frame;
    }
    void restart() override { next_ = 0; }

    std::shared_ptr<const PcmData> pcm_;
    std::size_t next_ = 0;
};

} // namespace

std::unique_ptr<PcmStream> makeHeldPcmStream(std::shared_ptr<const PcmData> pcm)
{
    return std::make_unique<HeldPcmStream>(std::move(pcm));
}

EngineResult decodeWhole(const SubSoundInfo& info, SoundData data, PcmData& out)
{
    std::unique_ptr<PcmStream> stream;
    const EngineResult result = openSubSoundStream(info, info.frames, std::move(data), stream);
    return result == ENGINE_OK ? readWhole(*stream, out) : result;
}

bool decodedLengthIsReasonable(const SubSoundInfo& info)
{
    // Compressed data legitimately decodes to far more than its own size (a packet of
    // silence takes a few bytes), but a header cannot make a tiny bank claim gigabytes:
    // the PCM must fit the interface's 32-bit lengths and stay within a generous ratio.
    if (info.channels == 0 || info.channels > 255 || info.frames > 0xFFFFFFFFull)
        return false;
    const std::uint64_t bytes = info.frames * info.channels * 2;
    // A 1000-byte dataSize justifies up to 4,096,000 + 16,777,216 = 20,873,216 bytes of 16-bit
    // PCM.
    const std::uint64_t justified = info.dataSize * 4096 + (std::uint64_t{1} << 24);
    return bytes <= 0xFFFFFFFFull && bytes <= justified;
}

} // namespace cve
