// One interface for every codec: a sub-sound's PCM made from its own bytes a piece at a
// time, in the form the engine hands out. The whole decode is the same pieces end to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bank/bank.h"
#include "bank/byte_order.h"
#include "codecs/sound_data.h"
#include "soundengine/soundengine.h"

namespace cve {

/// Decoded audio, ready for a WAV file as it stands: 8-bit unsigned, 16/24/32-bit signed
/// little-endian, channels interleaved.
struct PcmData {
    std::uint32_t channels = 0;
    std::uint32_t bits = 16;
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> bytes; ///< frames * channels * bits / 8
};

/// The PCM of one sub-sound in pieces, from its start or from any frame. It has exactly
/// frames() frames: what the data holds beyond that is cut, what it lacks is silence.
/// Damaged data decodes as far as it can; it never makes a decoder read outside the data.
/// Used by one thread at a time.
class PcmStream {
public:
    PcmStream(const SubSoundInfo& info, std::uint32_t bits);
    PcmStream(std::uint32_t channels, std::uint32_t bits, std::uint32_t rate, std::uint64_t frames);
    virtual ~PcmStream() = default;
    PcmStream(const PcmStream&) = delete;
    PcmStream& operator=(const PcmStream&) = delete;

    std::uint32_t channels() const { return channels_; }
    std::uint32_t bits() const { return bits_; }
    std::uint32_t rate() const { return rate_; }
    std::uint64_t frames() const { return frames_; }
    std::size_t frameBytes() const { return std::size_t{channels_} * (bits_ / 8); }
    /// The frame the next read starts at.
    std::uint64_t position() const { return position_; }

    /// The bytes a read is best asked for at once: kDecodedReadBytes, or kStraightReadBytes
    /// for a stream whose reads copy the stored bytes straight into the caller's buffer.
    virtual std::uint32_t readSize() const { return kDecodedReadBytes; }
    static constexpr std::uint32_t kDecodedReadBytes = 64 * 1024;
    static constexpr std::uint32_t kStraightReadBytes = 128 * 1024;

    /// Writes the next frames, at most `count`, to `out` (room for count * frameBytes()
    /// bytes) and returns how many; fewer than asked only at the end.
    std::uint64_t read(std::uint8_t* out, std::uint64_t count);

    /// Makes the next read start at `frame` (at most frames()). PCM and codecs of
    /// independent blocks go there directly; the others decode from the start up to it.
    void seek(std::uint64_t frame);

protected:
    /// The next decoded frames, in memory of the decoder's own that stays valid until the
    /// next call; empty once the data is used up. Any number of whole frames.
    virtual std::span<const std::uint8_t> decodeNext() = 0;
    /// Decodes up to `count` frames straight into `out` where the codec can do so without a
    /// buffer of its own (plain PCM); how many it wrote, 0 when it cannot or the data ended.
    /// Called only when nothing decodeNext gave is left over.
    virtual std::uint64_t decodeInto(std::uint8_t* /*out*/, std::uint64_t /*count*/) { return 0; }
    /// Prepares decodeNext to give frame `frame` or an earlier one, and returns which.
    /// The default goes back to the start.
    virtual std::uint64_t seekData(std::uint64_t frame);
    /// Goes back to the first frame (codecs that keep state from frame to frame).
    virtual void restart() = 0;

private:
    std::uint32_t channels_;
    std::uint32_t bits_;
    std::uint32_t rate_;
    std::uint64_t frames_;
    std::uint64_t position_ = 0;
    std::span<const std::uint8_t> pending_; ///< what decodeNext gave and read did not take
    bool dataEnded_ = false;
};

/// Opens a stream of the sub-sound described by `info` over `data` (exactly its bytes).
/// The stream has info.frames frames. ENGINE_ERR_FORMAT for a codec or setup the engine
/// cannot decode, ENGINE_ERR_FILE_LOAD or ENGINE_ERR_MEMORY for a header no data could
/// justify.
using OpenFunction
    = EngineResult (*)(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out);

/// The most frames `data` can decode to, whatever the header claims. Codecs of samples or
/// blocks of a fixed size count exactly from the byte count and block layout; the others
/// count the frames or packets they find. A count may exceed what is delivered by at most one codec
/// frame. Never more than the data could justify: the engine allocates by it.
using FramesHeldFunction = std::uint64_t (*)(const SubSoundInfo& info, SoundData& data);

/// The form a file holding the sub-sound's stream unchanged takes (ENGINE_STORED_*; `data` is
/// read only where the stream's own first bytes decide).
using StoredKindFunction = int (*)(const SubSoundInfo& info, SoundData& data);

/// Hands `sink` the stored stream a packet at a time, in memory valid during the call, with
/// what a standard file of it needs in front; stops early when the sink returns non-zero.
/// `frames` is the sub-sound's length. ENGINE_ERR_FORMAT where nothing can be handed out.
using ReadStoredFunction = EngineResult (*)(const SubSoundInfo& info, std::uint64_t frames,
    SoundData& data, EnginePacketSink sink, void* context);

/// What opening a stream of the sub-sound (its length cut to what its data holds) would
/// check, known without opening one, for a reader of its stored stream: ENGINE_OK or the
/// result the opening would give.
using CheckStoredFunction = EngineResult (*)(const SubSoundInfo& info);

/// What the engine knows of one codec it decodes. Each codec's file defines its entry, and
/// the registry's list (registry.cpp) names every entry: adding a codec touches those two
/// files only.
struct CodecEntry {
    Codec codec = Codec::None;
    const char* name = nullptr; ///< as codecName gives it
    OpenFunction open = nullptr;
    FramesHeldFunction framesHeld = nullptr;
    /// false: framesHeld needs only info.dataSize, so callers may pass empty data.
    bool framesHeldReadsData = false;
    std::uint32_t bits = 16; ///< of the PCM the codec's stream gives
    /// null: the sub-sound is written from its decoded PCM (ENGINE_STORED_DECODED).
    StoredKindFunction storedKind = nullptr;
    /// null: nothing stored is handed out as it stands.
    ReadStoredFunction readStored = nullptr;
    /// null: a stream is opened to check a sub-sound before its stored stream is read.
    CheckStoredFunction checkStored = nullptr;
};

/// The entry of `codec`, or null when the engine does not decode it.
const CodecEntry* codecEntry(Codec codec);

/// Every entry, in the registry's order.
std::span<const CodecEntry* const> codecEntries();

/// Short upper-case name: the entry's for a codec the engine decodes, else the registry's
/// name of one it lists but does not decode, or "UNKNOWN".
const char* codecName(Codec codec);

/// True when the engine decodes `codec` (otherwise ENGINE_ERR_FORMAT).
bool decodes(Codec codec);

/// The bits per sample of what the engine makes of `codec`: 16 where it decodes nothing.
std::uint32_t outputBits(Codec codec);

/// The length the engine gives a sub-sound: the header's, cut to what the data holds.
/// `data` may be empty when the codec's count needs no data.
std::uint64_t framesToDecode(const SubSoundInfo& info, SoundData& data);
std::uint64_t framesToDecode(const SubSoundInfo& info, std::span<const std::uint8_t> data);

/// The most frames openSubSoundStream (and so decodeWhole) gives any sub-sound; 0 (the
/// default) for no limit. Set by fuzzers through the testing interface.
std::atomic<std::uint64_t>& decodeFrameLimit();

/// Opens the codec's stream with the length `frames` (framesToDecode, as the caller
/// counted it), cut to decodeFrameLimit.
EngineResult openSubSoundStream(const SubSoundInfo& info, std::uint64_t frames, SoundData data,
    std::unique_ptr<PcmStream>& out);

/// A stream of PCM decoded before, held in memory.
std::unique_ptr<PcmStream> makeHeldPcmStream(std::shared_ptr<const PcmData> pcm);

/// The whole decode of a sub-sound into `out` (sized here), info.frames long (cut to
/// decodeFrameLimit): what the data lacks is silence, so a caller that must not follow a
/// header's larger claim sets info.frames to framesToDecode first.
EngineResult decodeWhole(const SubSoundInfo& info, SoundData data, PcmData& out);

/// False when info.frames of `channels` x 16-bit samples, the decoders' output, would be
/// unreasonable for a bank of info.dataSize bytes (decoders then fail with ENGINE_ERR_MEMORY).
bool decodedLengthIsReasonable(const SubSoundInfo& info);

/// Opens a decoder's stream of 16-bit samples of type `Stream` (made from info and data)
/// once the length passes decodedLengthIsReasonable; ENGINE_ERR_MEMORY otherwise.
template <typename Stream>
EngineResult openDecodedStream(
    const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    if (!decodedLengthIsReasonable(info))
        return ENGINE_ERR_MEMORY;
    out = std::make_unique<Stream>(info, std::move(data));
    return ENGINE_OK;
}

/// Windows of their own over `data` for `channels` channels stored one after another (one
/// window for all of them when they are interleaved), together no larger than one window.
std::vector<SoundData> channelWindows(const SoundData& data, std::uint32_t channels, bool whole);

/// A stream of 16-bit frames made in blocks: decodeBlocks fills the block buffer with up to
/// `blocksPerRun` blocks starting at block `next`, each blockFrames() frames. Silence where a
/// block's data is missing comes from the buffer being cleared first. For codecs whose blocks
/// depend on the ones before, `independentBlocks` is false and seeking decodes from the start.
class BlockStream : public PcmStream {
public:
    BlockStream(const SubSoundInfo& info, std::uint64_t blockFrames, std::uint64_t blocksPerRun,
        bool independentBlocks);

protected:
    /// Decodes blocks [first, first + count) into `out` (cleared, count * blockFrames frames
    /// of 16-bit PCM); false when the data ended before block `first`.
    virtual bool decodeBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* out) = 0;
    /// Decodes up to `count` blocks from `first` on into `out` (not cleared) where the codec
    /// writes every sample of a block it has whole; how many it wrote, stopping before the
    /// first block whose data is incomplete. 0 by default: such codecs go through
    /// decodeBlocks.
    virtual std::uint64_t decodeWholeBlocks(
        std::uint64_t /*first*/, std::uint64_t /*count*/, std::uint8_t* /*out*/)
    {
        return 0;
    }
    std::span<const std::uint8_t> decodeNext() override;
    std::uint64_t decodeInto(std::uint8_t* out, std::uint64_t count) override;
    std::uint64_t seekData(std::uint64_t frame) override;
    void restart() override;
    std::uint64_t blockFrames() const { return blockFrames_; }

    /// Writes `value` as frame `frame` (within the run), channel `channel` of `out`.
    void put(
        std::uint8_t* out, std::uint64_t frame, std::uint32_t channel, std::int16_t value) const
    {
        putU16(out + (frame * channels() + channel) * 2, static_cast<std::uint16_t>(value));
    }

private:
    std::uint64_t blockFrames_;
    std::uint64_t blocksPerRun_;
    bool independent_;
    std::uint64_t nextBlock_ = 0;
    std::vector<std::uint8_t> run_;
};

} // namespace cve
