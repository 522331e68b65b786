// A sub-sound's stream as the bank stores it, for files that hold it unchanged: Vorbis
// packets with the headers a decoder needs, MPEG frames without the bank's padding, float
// PCM as stored. Everything else is written from its decoded PCM.
#pragma once

#include <cstdint>
#include <span>

#include "bank/bank.h"
#include "codecs/sound_data.h"
#include "soundengine/soundengine.h"

namespace cve {

/// ENGINE_STORED_* for sub-sound `info` over its data (`data` is read only for MPEG, whose
/// layer and channels per frame come from its first frame).
int storedKind(const SubSoundInfo& info, SoundData& data);

/// Hands `sink` the stored stream of a sub-sound of kind `kind` (storedKind), a packet at a
/// time, in memory valid during the call; stops early when the sink returns non-zero.
/// `frames` is the sub-sound's length: float PCM is cut or padded with silence to it.
/// ENGINE_ERR_FORMAT for a kind with nothing stored to hand out, or a Vorbis setup that
/// cannot be rebuilt.
EngineResult readStored(const SubSoundInfo& info, int kind, std::uint64_t frames, SoundData data,
    EnginePacketSink sink, void* context);

} // namespace cve
