// A sub-sound's stream as the bank stores it, for files that hold it unchanged. Each codec's
// registry entry says whether it has such a form and hands it out; everything else is
// written from its decoded PCM.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bank/bank.h"
#include "codecs/sound_data.h"
#include "soundengine/soundengine.h"

namespace cve {

/// ENGINE_STORED_* for sub-sound `info` over its data (read only where the codec's own first
/// bytes decide).
int storedKind(const SubSoundInfo& info, SoundData& data);

/// The checks of opening a stream of sub-sound `info` (its length cut to what its data
/// holds) that reading its stored stream of kind `kind` needs, where they are known without
/// opening one (the codec's entry says so). Nothing where a stream must be opened to know.
std::optional<EngineResult> checkStoredWithoutStream(const SubSoundInfo& info, int kind);

/// Hands `sink` the stored stream of a sub-sound of kind `kind` (storedKind), a packet at a
/// time, in memory valid during the call; stops early when the sink returns non-zero.
/// `frames` is the sub-sound's length. ENGINE_ERR_FORMAT for a kind with nothing stored to
/// hand out, or a stream its codec cannot hand out.
EngineResult readStored(const SubSoundInfo& info, int kind, std::uint64_t frames, SoundData data,
    EnginePacketSink sink, void* context);

/// Gives `bytes` to `sink`, with the block size of a Vorbis audio packet (0 for every other
/// packet); false when the sink asks to stop.
inline bool givePacket(EnginePacketSink sink, void* context, std::span<const std::uint8_t> bytes,
    std::uint32_t blockSize = 0)
{
    const EngineStoredPacket packet{
        bytes.data(), static_cast<std::uint32_t>(bytes.size()), blockSize};
    return sink(context, &packet) == 0;
}

} // namespace cve
