#include "codecs/stored.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/mpeg_frames.h"
#include "codecs/vorbis_packets.h"
#include "codecs/vorbis_setup.h"

namespace cve {

namespace {

bool give(EnginePacketSink sink, void* context, std::span<const std::uint8_t> bytes)
{
    return sink(context, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0;
}

EngineResult readVorbis(
    const SubSoundInfo& info, SoundData& data, EnginePacketSink sink, void* context)
{
    if (!info.hasVorbisSetupCrc)
        return ENGINE_ERR_FORMAT;
    const auto setup = findVorbisSetup(info.vorbisSetupCrc);
    if (!setup)
        return ENGINE_ERR_FORMAT;
    const std::vector<std::uint8_t> identification
        = identificationHeader(info.channels, info.rate, setup->blocksizes);
    if (!give(sink, context, identification) || !give(sink, context, setup->bytes))
        return ENGINE_OK;
    PacketWalker walker(data);
    for (std::span<const std::uint8_t> packet = walker.next(); !packet.empty();
         packet = walker.next()) {
        if (!give(sink, context, packet))
            break;
    }
    return ENGINE_OK;
}

EngineResult readMpeg(
    const SubSoundInfo& info, SoundData& data, EnginePacketSink sink, void* context)
{
    MpegFrameWalker walker(info, data);
    MpegFrame frame;
    while (walker.next(frame)) {
        // A frame is far smaller than the window, so one view holds it whole.
        const std::span<const std::uint8_t> bytes = data.view(frame.offset, frame.size);
        if (bytes.size() < frame.size || !give(sink, context, bytes))
            break;
    }
    return ENGINE_OK;
}

EngineResult readFloat(const SubSoundInfo& info, std::uint64_t frames, SoundData& data,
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
        if (!give(sink, context, out))
            break;
        at += count;
    }
    return ENGINE_OK;
}

} // namespace

int storedKind(const SubSoundInfo& info, SoundData& data)
{
    switch (info.codec) {
    case Codec::Pcm8:
    case Codec::Pcm16:
    case Codec::Pcm24:
    case Codec::Pcm32:
        return ENGINE_STORED_PCM;
    case Codec::PcmFloat:
        return ENGINE_STORED_PCM_FLOAT;
    case Codec::Vorbis:
        return ENGINE_STORED_VORBIS;
    case Codec::Mpeg: {
        if (info.channels > 2)
            return ENGINE_STORED_DECODED; // several streams interleaved
        MpegFrameWalker walker(info, data);
        if (walker.frameChannels() != info.channels)
            return ENGINE_STORED_DECODED;
        return walker.layer() == 2 ? ENGINE_STORED_MPEG_LAYER2 : ENGINE_STORED_MPEG_LAYER3;
    }
    default:
        return ENGINE_STORED_DECODED;
    }
}

EngineResult readStored(const SubSoundInfo& info, int kind, std::uint64_t frames, SoundData data,
    EnginePacketSink sink, void* context)
{
    switch (kind) {
    case ENGINE_STORED_VORBIS:
        return readVorbis(info, data, sink, context);
    case ENGINE_STORED_MPEG_LAYER2:
    case ENGINE_STORED_MPEG_LAYER3:
        return readMpeg(info, data, sink, context);
    case ENGINE_STORED_PCM_FLOAT:
        return readFloat(info, frames, data, sink, context);
    default:
        return ENGINE_ERR_FORMAT;
    }
}

} // namespace cve
