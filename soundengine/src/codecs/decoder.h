// One interface for every codec: decode a whole sub-sound from its own bytes into the PCM
// the engine hands out.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "bank/bank.h"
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

/// Decodes one sub-sound whole. `data` is exactly the sub-sound's bytes (info.dataOffset,
/// info.dataSize); a decoder reads nothing else. The output has exactly info.frames frames:
/// what the data holds beyond that is cut, what it lacks is silence. Damaged data decodes
/// as far as it can; it never makes a decoder read outside `data` or crash.
using DecodeFunction
    = EngineResult (*)(const SubSoundInfo& info, std::span<const std::uint8_t> data, PcmData& out);

/// The most frames `data` can decode to, whatever the header claims. PCM and ADPCM count
/// exactly from the byte count and block layout; compressed codecs count the frames or
/// packets they find. A count may exceed what is delivered by at most one codec frame.
/// Never more than the data could justify: the engine allocates by it.
using FramesHeldFunction
    = std::uint64_t (*)(const SubSoundInfo& info, std::span<const std::uint8_t> data);

/// What the engine knows of one codec. Adding a codec means one entry in codecSupport()
/// (decoder.cpp) with both functions.
struct CodecSupport {
    DecodeFunction decode = nullptr;
    FramesHeldFunction framesHeld = nullptr;
    /// false: framesHeld needs only info.dataSize, so callers may pass an empty span.
    bool framesHeldReadsData = false;
};

/// The support for `codec`; decode is null when the engine does not decode it.
CodecSupport codecSupport(Codec codec);

/// The decoder of `codec`, or null when the engine does not decode it (ENGINE_ERR_FORMAT).
DecodeFunction decoderFor(Codec codec);

/// The length the engine gives a sub-sound: the header's, cut to what the data holds.
/// `data` may be empty when the codec's count needs no data.
std::uint64_t framesToDecode(const SubSoundInfo& info, std::span<const std::uint8_t> data);

/// The most frames decodeSubSound gives any sub-sound; 0 (the default) for no limit. Set by
/// fuzzers through the testing interface.
std::atomic<std::uint64_t>& decodeFrameLimit();

/// Decodes through the codec's decoder with the length cut to framesToDecode (and to
/// decodeFrameLimit), so that neither output nor allocation follows a header's larger claim.
EngineResult decodeSubSound(
    const SubSoundInfo& info, std::span<const std::uint8_t> data, PcmData& out);

// One per codec file.
EngineResult decodePcm(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&);
EngineResult decodeImaAdpcm(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&);
EngineResult decodeDspAdpcm(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&);
EngineResult decodePsAdpcm(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&);
EngineResult decodeMpeg(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&);
EngineResult decodeVorbis(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&);
EngineResult decodeFadpcm(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&);

std::uint64_t framesHeldByPcm(const SubSoundInfo&, std::span<const std::uint8_t>);
std::uint64_t framesHeldByImaAdpcm(const SubSoundInfo&, std::span<const std::uint8_t>);
std::uint64_t framesHeldByDspAdpcm(const SubSoundInfo&, std::span<const std::uint8_t>);
std::uint64_t framesHeldByPsAdpcm(const SubSoundInfo&, std::span<const std::uint8_t>);
std::uint64_t framesHeldByMpeg(const SubSoundInfo&, std::span<const std::uint8_t>);
std::uint64_t framesHeldByVorbis(const SubSoundInfo&, std::span<const std::uint8_t>);
std::uint64_t framesHeldByFadpcm(const SubSoundInfo&, std::span<const std::uint8_t>);

/// Sizes `out` for info.frames frames of `channels` x 16-bit silence; false when the size
/// would be unreasonable for a bank of `dataSize` bytes (decoders then fail with
/// ENGINE_ERR_MEMORY).
bool allocatePcm16(const SubSoundInfo& info, PcmData& out);

} // namespace cve
