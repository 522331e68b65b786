/*
 * Routes stored-stream questions to the codec's registry entry. storedKind falls back to
 * ENGINE_STORED_DECODED when the entry has no hook, and the other two refuse that kind before
 * consulting the entry.
 */
#include "codecs/stored.h"

#include "codecs/decoder.h"

namespace cve {

int storedKind(const SubSoundInfo& info, SoundData& data)
{
    const CodecEntry* entry = codecEntry(info.codec);
    return entry && entry->storedKind ? entry->storedKind(info, data) : ENGINE_STORED_DECODED;
}

std::optional<EngineResult> checkStoredWithoutStream(const SubSoundInfo& info, int kind)
{
    const CodecEntry* entry = codecEntry(info.codec);
    // Nothing is known without a stream when nothing is stored, or when the codec gives no
    // checkStored.
    if (kind == ENGINE_STORED_DECODED || !entry || !entry->checkStored)
        return std::nullopt;
    return entry->checkStored(info);
}

EngineResult readStored(const SubSoundInfo& info, int kind, std::uint64_t frames, SoundData data,
    EnginePacketSink sink, void* context)
{
    if (kind == ENGINE_STORED_DECODED)
        return ENGINE_ERR_FORMAT;
    const CodecEntry* entry = codecEntry(info.codec);
    if (!entry || !entry->readStored)
        return ENGINE_ERR_FORMAT;
    return entry->readStored(info, frames, data, sink, context);
}

} // namespace cve
