// The bank-side operations of the public interface: systems, opening banks, fetching and
// reading sub-sounds, releasing. Playback lives in api_playback.cpp.
//
// A bank opened on a system that was never initialised works: listing and extraction need
// no audio output.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "codecs/stored.h"
#include "core/guard.h"
#include "core/objects.h"
#include "output/output.h"

using namespace cve;

namespace {

/// Folder and extension stripped; `name` is the bytes as given.
std::string stemOf(const char* name)
{
    // A null name gives an empty stem. Only '/' is taken as a folder separator, and the last dot
    // ends the stem: "sfx/boom.v2.fsb" gives "boom.v2".
    std::string stem = name ? name : "";
    const std::size_t slash = stem.find_last_of('/');
    if (slash != std::string::npos)
        stem.erase(0, slash + 1);
    const std::size_t dot = stem.find_last_of('.');
    // `dot > 0` keeps a name that starts with its only dot whole, so ".fsb" stays ".fsb" rather
    // than becoming empty.
    if (dot != std::string::npos && dot > 0)
        stem.erase(dot);
    return stem;
}

/// The name the engine gives sub-sound `index`, `sub`: the bank's own, else one made from
/// the bank's file name.
std::string subSoundName(const SoundObject& bank, const SubSoundInfo& sub, std::size_t index)
{
    // A name stored in the bank wins. Otherwise the index is appended only when the bank holds
    // more than one sub-sound: in bank "music" with three sub-sounds, unnamed index 2 is
    // "music_2", while a bank's single sub-sound is just "music".
    if (!sub.name.empty())
        return sub.name;
    if (bank.bank.subSounds.size() > 1)
        return bank.fileStem + "_" + std::to_string(index);
    return bank.fileStem;
}

bool isContinuationByte(char c)
{
    // A continuation byte has the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

/// Bytes of the UTF-8 sequence a lead byte starts; 1 for any other byte.
std::size_t sequenceLength(char lead)
{
    const auto b = static_cast<unsigned char>(lead);
    // Continuation bytes 0x80 to 0xBF fall through to 1, like ASCII, so only a real lead byte can
    // claim that later bytes belong to it.
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

/// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
/// character. Bytes that are not UTF-8 (Latin-1 names) may be cut anywhere.
std::size_t utf8CutLength(const std::string& text, std::size_t limit)
{
    // Text that fits is never cut.
    if (text.size() <= limit)
        return text.size();
    // Steps back at most three bytes from the cut to find the byte that starts the character
    // holding the cut. `back <= limit` keeps `start` from going below zero when the limit is tiny.
    // Example: "aé" is 61 C3 A9 with limit 2; at back 1, C3 is a lead of length 2, which is more
    // than 1, and byte 2 (A9) is a continuation, so the cut moves to 1 and gives "a".
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
        const std::size_t start = limit - back;
        if (!isContinuationByte(text[start])) {
            const bool straddles
                = sequenceLength(text[start]) > back && isContinuationByte(text[limit]);
            // If the character ends at or before the limit, or the byte at the limit is not a
            // continuation (Latin-1 text), the plain cut at `limit` is kept.
            return straddles ? start : limit;
        }
    }
    // Three continuation bytes in a row before the cut cannot end inside one UTF-8 character, so
    // the bytes are cut where they are.
    return limit;
}

} // namespace

void cve::copyText(const std::string& text, char* out, std::size_t size)
{
    // One byte of `size` is kept for the terminator, so `size` must be at least 1. Callers pass
    // array sizes or a size already checked to be positive.
    const std::size_t n = utf8CutLength(text, size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

namespace {

// These bounds are the ones fieldDamage's messages quote. Changing them means changing the message
// texts too.
constexpr std::uint32_t kHighestRate = 1'000'000;
constexpr std::uint32_t kMostChannels = 255;
// The largest data chunk a WAV file's 32-bit sizes can describe.
constexpr std::uint64_t kLargestWavData = 0xFFFFFFFFull - 36;

/// Header facts no sound can have, as a text; empty when the fields are sane. Such a
/// sub-sound is refused whole.
std::string fieldDamage(const SubSoundInfo& info, std::uint64_t frames)
{
    // The checks run in order and the first failure is the text returned. Channels are bounded
    // before the size product below, so that product is at most frames × 255 × the bytes per
    // sample.
    if (info.rate < 1 || info.rate > kHighestRate)
        return "rate of " + std::to_string(info.rate) + " Hz is outside 1 to 1000000 Hz";
    if (info.channels < 1 || info.channels > kMostChannels)
        return std::to_string(info.channels) + " channels: a sound has 1 to 255";
    // Bytes per frame are channels × output bytes per sample. For stereo 16-bit that is 4, so
    // 1073741814 frames pass and 1073741815 (4294967260 bytes) fail. With `frames` of 0 this check
    // always passes, which is how callers check the other fields before any count is made.
    if (frames * info.channels * (outputBits(info.codec) / 8) > kLargestWavData)
        return std::to_string(frames) + " frames are too long for a WAV file";
    // Frames claimed with an empty data range are refused. A sub-sound with 0 frames and no data
    // passes.
    if (info.frames > 0 && info.dataSize == 0)
        return "no data in the file";
    return {};
}

/// framesToDecode of sub-sound `index`, `info`. Codecs whose count needs the data have it
/// read once and kept; 0 when it cannot be read.
std::uint64_t countFramesToDecode(SoundObject& bank, std::size_t index, const SubSoundInfo& info)
{
    // For a codec whose length comes from its headers alone, the count is made against empty data
    // and is not kept.
    const CodecEntry* entry = codecEntry(info.codec);
    if (!entry || !entry->framesHeldReadsData) {
        SoundData none(std::span<const std::uint8_t>{});
        return framesToDecode(info, none);
    }
    // The cache is made on first need, one slot per sub-sound, each marked as not yet counted.
    if (bank.framesToDecode.empty())
        bank.framesToDecode.assign(bank.bank.subSounds.size(), kFramesNotCounted);
    std::uint64_t& known = bank.framesToDecode[index];
    // The data is read only on the first call for this index. Later calls return the kept count,
    // so GetSubSoundInfo, GetSubSound and the stored-format calls share one read.
    if (known == kFramesNotCounted) {
        SoundData data(bank.source, info.dataOffset, info.dataSize);
        known = framesToDecode(info, data);
    }
    return known;
}

/// The data of sub-sound `info` in its bank, read in pieces.
SoundData dataOf(const std::shared_ptr<ByteSource>& source, const SubSoundInfo& info)
{
    // Only the source and the byte range are passed here. Offset and size are not checked against
    // the file, which is boundedSubSound's job.
    return SoundData(source, info.dataOffset, info.dataSize);
}

/// Sub-sound `i` of `bank` with its length cut to what its data holds, when its headers
/// describe a sound that can be read: the checks of checkedSubSound before a stream is opened.
EngineResult boundedSubSound(SoundObject& bank, std::size_t i, SubSoundInfo& bounded)
{
    // Copying the header copies its strings, which can run out of memory.
    try {
        bounded = bank.bank.subSounds[i];
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    // Headers that describe no playable sound, or data that lies wholly outside the file.
    if (!fieldDamage(bounded, 0).empty())
        return ENGINE_ERR_FILE_LOAD;
    // A codec the engine cannot decode is reported as a format error, apart from damaged headers,
    // which are a load error.
    if (!decodes(bounded.codec))
        return ENGINE_ERR_FORMAT;
    // The range is checked as offset ≤ size, then dataSize ≤ size − offset, so the sum can never
    // overflow. Example: a 1000-byte file, offset 900 and dataSize 200 fail, because 200 > 100.
    if (bounded.dataOffset > bank.source->size()
        || bounded.dataSize > bank.source->size() - bounded.dataOffset)
        return ENGINE_ERR_FILE_LOAD;
    try {
        // The count comes after the range check, so reading the data stays inside the file.
        const std::uint64_t frames = countFramesToDecode(bank, i, bounded);
        // The length is checked again with the counted frames, which can exceed the header's
        // count.
        if (!fieldDamage(bounded, frames).empty())
            return ENGINE_ERR_FILE_LOAD;
        // From here on `bounded.frames` is what the data holds, not what the header claims.
        // Streams and the sub-sound object use this value.
        bounded.frames = frames;
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    return ENGINE_OK;
}

/// The checks FMOD_Sound_GetSubSound and Engine_Sound_OpenStream share: sub-sound `i` of
/// `bank` with its length cut to what its data holds, and a stream of it opened once, so
/// that an unknown codec, a setup that cannot be rebuilt or an unreasonable length is
/// reported now rather than when it plays.
EngineResult checkedSubSound(
    SoundObject& bank, std::size_t i, SubSoundInfo& bounded, std::unique_ptr<PcmStream>& stream)
{
    if (const EngineResult result = boundedSubSound(bank, i, bounded); result != ENGINE_OK)
        return result;
    try {
        // The opened stream is handed back through `stream`. GetSubSound reads its bit depth and
        // then drops it, while OpenStream keeps it.
        return openSubSoundStream(bounded, bounded.frames, dataOf(bank.source, bounded), stream);
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
}

EngineResult openBank(EngineSystem system, std::shared_ptr<ByteSource> source, const char* fileName,
    EngineSound* sound)
{
    auto object = std::make_shared<SoundObject>();
    object->system = system;
    object->isBank = true;
    object->fileStem = stemOf(fileName);
    // Callers have already checked that the system handle resolves. Its keys are needed to
    // decipher the bank and its list to record it.
    auto owner = systemTable().get(system.id);
    EngineResult result = readBank(*source, object->bank);
    // A bank that reads as enciphered, or not as a bank at all, is tried again as an enciphered
    // bank using the system's keys.
    if (result == ENGINE_ERR_ENCRYPTED || result == ENGINE_ERR_FORMAT) {
        std::shared_ptr<ByteSource> deciphered;
        result = readEncipheredBank(source, result, owner->keys, object->bank, deciphered);
        // On success the deciphered bytes replace the file's, so every later read of sub-sound
        // data sees plain bytes.
        if (result == ENGINE_OK)
            source = std::move(deciphered);
    }
    // This is the first failure or the deciphering result. No handle has been made yet, so nothing
    // needs undoing.
    if (result != ENGINE_OK)
        return result;
    object->source = std::move(source);
    // Room in the system's list first: once the bank has a handle, nothing may fail before
    // the system knows of it, or it would outlive the system.
    owner->banks.reserve(owner->banks.size() + 1);
    const EngineSound handle{soundTable().add(std::move(object))};
    // This cannot throw, because room was reserved above.
    owner->banks.push_back(handle);
    *sound = handle;
    return ENGINE_OK;
}

/// Frees a bank and every sub-sound fetched from it, stopping channels that play them.
void releaseBank(SystemObject& system, EngineSound handle)
{
    // A handle that no longer resolves is ignored, so a second release is harmless.
    auto bank = soundTable().remove(handle.id);
    if (!bank)
        return;
    // Only sub-sounds still in the table have their channels stopped. A stale handle in the bank's
    // map is skipped.
    for (const auto& [index, sub] : bank->subSounds) {
        if (soundTable().remove(sub.id))
            stopChannelsPlaying(system, sub);
    }
    for (EngineStream stream : bank->streams)
        streamTable().remove(stream.id);
    // FMOD_System_Release loops on `banks.back()` and relies on this erase to shrink the list, so
    // the loop ends.
    std::erase(system.banks, handle);
}

// Returns the object only for a sub-sound fetched from a bank, since only those hold PCM.
// Otherwise `result` says why and null is returned.
std::shared_ptr<SoundObject> decodedSound(EngineSound sound, EngineResult& result)
{
    auto object = soundTable().get(sound.id);
    if (!object)
        result = ENGINE_ERR_INVALID_HANDLE;
    else if (object->isBank)
        result = ENGINE_ERR_NOT_PCM;
    else
        return object;
    return nullptr;
}

} // namespace

EngineResult FMOD_System_Create(EngineSystem* system)
try {
    if (!system)
        return ENGINE_ERR_INVALID_ARGUMENT;
    // Each call makes a new, independent system.
    system->id = systemTable().add(std::make_shared<SystemObject>());
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_System_GetVersion(EngineSystem system, std::uint32_t* version)
try {
    if (!systemTable().get(system.id))
        return ENGINE_ERR_INVALID_HANDLE;
    if (!version)
        return ENGINE_ERR_INVALID_ARGUMENT;
    // A nonzero override replaces the built-in version. Zero means none.
    const std::uint32_t forced = reportedVersionOverride();
    *version = forced != 0 ? forced : ENGINE_VERSION;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_System_CreateSound(EngineSystem system, const char* path, std::uint32_t mode,
    const void* extraInfo, EngineSound* sound)
try {
    if (!systemTable().get(system.id))
        return ENGINE_ERR_INVALID_HANDLE;
    // Only the default mode with no extra info is accepted, so every other combination is refused
    // here rather than half-handled.
    if (!path || mode != ENGINE_MODE_DEFAULT || extraInfo || !sound)
        return ENGINE_ERR_INVALID_ARGUMENT;
    std::shared_ptr<ByteSource> source;
    const EngineResult result = openFileSource(path, source);
    if (result != ENGINE_OK)
        return result;
    // The path also serves as the file name whose stem names the bank and its unnamed sub-sounds.
    const EngineResult opened = openBank(system, std::move(source), path, sound);
    if (opened == ENGINE_OK)
        soundTable().get(sound->id)->path = path;
    return opened;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_System_CreateSoundFromMemory(
    EngineSystem system, const void* data, std::uint64_t size, const char* name, EngineSound* sound)
try {
    if (!systemTable().get(system.id))
        return ENGINE_ERR_INVALID_HANDLE;
    // Null data is accepted only with size 0. Whether empty bytes form a bank is left to readBank.
    if ((!data && size != 0) || !sound)
        return ENGINE_ERR_INVALID_ARGUMENT;
    std::vector<std::uint8_t> bytes;
    try {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        // The caller's bytes are copied, so the bank keeps no pointer to them after this returns.
        // A null `name` gives the bank an empty stem.
        bytes.assign(begin, begin + size);
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    return openBank(system, makeMemorySource(std::move(bytes)), name, sound);
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_GetNumSubSounds(EngineSound sound, int* count)
try {
    auto object = soundTable().get(sound.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!count)
        return ENGINE_ERR_INVALID_ARGUMENT;
    *count = object->isBank ? static_cast<int>(object->bank.subSounds.size()) : 0;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_GetSubSound(EngineSound sound, int index, EngineSound* subSound)
try {
    auto bank = soundTable().get(sound.id);
    if (!bank)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!subSound)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (!bank->isBank || index < 0
        || static_cast<std::size_t>(index) >= bank->bank.subSounds.size())
        return ENGINE_ERR_SUBSOUND_INDEX;
    const auto i = static_cast<std::size_t>(index);
    // A sub-sound fetched before is returned again, but only while its handle still resolves. A
    // stale entry falls through and is fetched anew.
    if (const auto fetched = bank->subSounds.find(i);
        fetched != bank->subSounds.end() && soundTable().get(fetched->second.id)) {
        *subSound = fetched->second;
        return ENGINE_OK;
    }

    SubSoundInfo bounded;
    std::unique_ptr<PcmStream> stream;
    // The full checks, including opening a stream, run before any object is made. A failure leaves
    // the bank unchanged.
    if (const EngineResult result = checkedSubSound(*bank, i, bounded, stream); result != ENGINE_OK)
        return result;

    auto object = std::make_shared<SoundObject>();
    object->system = bank->system;
    object->parent = sound;
    object->index = index;
    object->name = subSoundName(*bank, bounded, i);
    object->source = bank->source;
    object->info = std::move(bounded);
    // The bit depth is taken from the stream the checks opened. That stream is freed when this
    // call returns.
    object->bits = stream->bits();
    // Its place first: when that cannot be made, no sub-sound is left without a bank.
    EngineSound& fetched = bank->subSounds[i];
    // This also overwrites a stale handle left in the map.
    fetched = EngineSound{soundTable().add(std::move(object))};
    *subSound = fetched;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Sound_OpenStream(EngineSound sound, int index, EngineStream* stream)
try {
    auto bank = soundTable().get(sound.id);
    if (!bank)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!stream)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (!bank->isBank || index < 0
        || static_cast<std::size_t>(index) >= bank->bank.subSounds.size())
        return ENGINE_ERR_SUBSOUND_INDEX;
    // The object is made first so that checkedSubSound opens the stream straight into it.
    auto object = std::make_shared<StreamObject>();
    SubSoundInfo bounded;
    if (const EngineResult result
        = checkedSubSound(*bank, static_cast<std::size_t>(index), bounded, object->stream);
        result != ENGINE_OK)
        return result;
    object->bank = sound;
    try {
        // Room is made before the handle exists, so the push_back after `add` cannot fail and
        // leave a stream the bank does not list.
        bank->streams.reserve(bank->streams.size() + 1);
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    stream->id = streamTable().add(std::move(object));
    bank->streams.push_back(*stream);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Stream_GetFormat(
    EngineStream stream, int* channels, int* bits, int* rate, std::uint64_t* frames)
try {
    auto object = streamTable().get(stream.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!channels || !bits || !rate || !frames)
        return ENGINE_ERR_INVALID_ARGUMENT;
    // Values wider than int are cast as they are.
    const PcmStream& s = *object->stream;
    *channels = static_cast<int>(s.channels());
    *bits = static_cast<int>(s.bits());
    *rate = static_cast<int>(s.rate());
    *frames = s.frames();
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Stream_Read(
    EngineStream stream, void* buffer, std::uint32_t size, std::uint32_t* read)
try {
    auto object = streamTable().get(stream.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    PcmStream& s = *object->stream;
    // Only whole frames are read. Example: stereo 16-bit has 4-byte frames, so a size of 10 reads
    // at most 2 frames (8 bytes). A size smaller than one frame is an invalid argument.
    const std::uint64_t count = size / s.frameBytes();
    if (!buffer || !read || count == 0)
        return ENGINE_ERR_INVALID_ARGUMENT;
    try {
        const std::uint64_t got = s.read(static_cast<std::uint8_t*>(buffer), count);
        *read = static_cast<std::uint32_t>(got * s.frameBytes());
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Stream_GetReadSize(EngineStream stream, std::uint32_t* bytes)
try {
    auto object = streamTable().get(stream.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!bytes)
        return ENGINE_ERR_INVALID_ARGUMENT;
    *bytes = object->stream->readSize();
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Stream_Seek(EngineStream stream, std::uint64_t frame)
try {
    auto object = streamTable().get(stream.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    // Seeking to `frames` itself, the end, is allowed. Anything past it is refused.
    if (frame > object->stream->frames())
        return ENGINE_ERR_INVALID_ARGUMENT;
    try {
        object->stream->seek(frame);
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Stream_Release(EngineStream stream)
try {
    auto object = streamTable().remove(stream.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    // The handle is dropped from its bank's list, so releasing the bank later does not look for
    // it.
    if (auto bank = soundTable().get(object->bank.id))
        std::erase(bank->streams, stream);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

namespace {

/// Sub-sound `index` of `sound` with its length cut to what its data holds, and its stored
/// kind; with `checked`, after the checks of Engine_Sound_OpenStream.
EngineResult storedSubSound(EngineSound sound, int index, bool checked,
    std::shared_ptr<SoundObject>& bank, SubSoundInfo& info, int& kind)
{
    // `bank` is passed back so the caller can read the same source afterwards.
    bank = soundTable().get(sound.id);
    if (!bank)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!bank->isBank || index < 0
        || static_cast<std::size_t>(index) >= bank->bank.subSounds.size())
        return ENGINE_ERR_SUBSOUND_INDEX;
    const auto i = static_cast<std::size_t>(index);
    try {
        // Without checks, the header values are used with only the frame count replaced. No range,
        // field or codec check runs, which lets GetStoredFormat describe sub-sounds that could not
        // be read.
        if (!checked) {
            info = bank->bank.subSounds[i];
            info.frames = countFramesToDecode(*bank, i, info);
            SoundData data = dataOf(bank->source, info);
            kind = storedKind(info, data);
            return ENGINE_OK;
        }
        // With checks, the same bounding as GetSubSound applies, so ReadStored refuses what
        // OpenStream would refuse.
        if (const EngineResult result = boundedSubSound(*bank, i, info); result != ENGINE_OK)
            return result;
        SoundData data = dataOf(bank->source, info);
        kind = storedKind(info, data);
        // The stored stream is copied, never decoded: where what opening a stream checks is
        // known without one, none is opened.
        if (const std::optional<EngineResult> known = checkStoredWithoutStream(info, kind))
            return *known;
        // The stream is opened only for its checks and then freed.
        std::unique_ptr<PcmStream> stream;
        return openSubSoundStream(info, info.frames, dataOf(bank->source, info), stream);
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
}

} // namespace

EngineResult Engine_Sound_GetStoredFormat(EngineSound sound, int index, EngineStoredFormat* format)
try {
    if (!format)
        return soundTable().get(sound.id) ? ENGINE_ERR_INVALID_ARGUMENT : ENGINE_ERR_INVALID_HANDLE;
    std::shared_ptr<SoundObject> bank;
    SubSoundInfo info;
    int kind = ENGINE_STORED_DECODED;
    if (const EngineResult result = storedSubSound(sound, index, false, bank, info, kind);
        result != ENGINE_OK)
        return result;
    *format = EngineStoredFormat{};
    format->kind = kind;
    format->channels = static_cast<int>(info.channels);
    format->rate = static_cast<int>(info.rate);
    format->frames = info.frames;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Sound_ReadStored(
    EngineSound sound, int index, EnginePacketSink sink, void* context)
try {
    if (!sink)
        return soundTable().get(sound.id) ? ENGINE_ERR_INVALID_ARGUMENT : ENGINE_ERR_INVALID_HANDLE;
    std::shared_ptr<SoundObject> bank;
    SubSoundInfo info;
    int kind = ENGINE_STORED_DECODED;
    if (const EngineResult result = storedSubSound(sound, index, true, bank, info, kind);
        result != ENGINE_OK)
        return result;
    try {
        // The data is handed to `sink` with `context`, as the stored kind dictates, for the
        // bounded frame count.
        return readStored(info, kind, info.frames, dataOf(bank->source, info), sink, context);
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Sound_GetSubSoundInfo(EngineSound sound, int index, EngineSubSoundInfo* info)
try {
    auto bank = soundTable().get(sound.id);
    if (!bank)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!info)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (!bank->isBank || index < 0
        || static_cast<std::size_t>(index) >= bank->bank.subSounds.size())
        return ENGINE_ERR_SUBSOUND_INDEX;
    const auto i = static_cast<std::size_t>(index);
    // This is a copy of the header, so the checks below never change the bank's values.
    const SubSoundInfo sub = bank->bank.subSounds[i];
    *info = EngineSubSoundInfo{};
    copyText(subSoundName(*bank, sub, i), info->name, sizeof info->name);
    copyText(codecName(sub.codec), info->codec, sizeof info->codec);
    // Counts above INT_MAX are clamped rather than wrapping negative.
    info->channels = static_cast<int>(std::min<std::uint32_t>(sub.channels, 0x7FFFFFFF));
    info->rate = static_cast<int>(std::min<std::uint32_t>(sub.rate, 0x7FFFFFFF));
    info->frames = sub.frames;
    info->lengthMs = framesToMs(sub.frames, sub.rate);
    copyText(containerName(sub.container), info->container, sizeof info->container);
    info->bankOffset = sub.bankOffset;
    info->hasLoop = sub.hasLoop ? 1 : 0;
    info->loopStart = sub.loopStart;
    info->loopEnd = sub.loopEnd;
    // Damage is first judged without a frame count, like the first check in boundedSubSound.
    std::string damage = fieldDamage(sub, 0);
    // When no count can be made, the header's frame count is reported as what the data holds.
    info->dataFrames = sub.frames;
    // The data is counted only for sane headers of a decodable codec.
    if (damage.empty() && decodes(sub.codec)) {
        try {
            info->dataFrames = countFramesToDecode(*bank, i, sub);
        } catch (const std::bad_alloc&) {
            return ENGINE_ERR_MEMORY;
        }
        damage = fieldDamage(sub, info->dataFrames);
        // Short data is reported even though playback would just end early. Example: a header of
        // 48000 frames over data holding 30000 gives "data holds 30000 of 48000 frames".
        if (damage.empty() && info->dataFrames < sub.frames)
            damage = "data holds " + std::to_string(info->dataFrames) + " of "
                + std::to_string(sub.frames) + " frames";
    }
    // An empty damage text marks a sub-sound with no known fault.
    copyText(damage, info->damage, sizeof info->damage);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_GetName(EngineSound sound, char* name, int size)
try {
    auto object = soundTable().get(sound.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!name || size <= 0)
        return ENGINE_ERR_INVALID_ARGUMENT;
    // A bank reports its file stem, and a sub-sound reports the name given when it was fetched.
    // The size was checked positive above, as copyText needs.
    copyText(
        object->isBank ? object->fileStem : object->name, name, static_cast<std::size_t>(size));
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_GetLength(EngineSound sound, std::uint32_t* length, std::uint32_t unit)
try {
    auto object = soundTable().get(sound.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!length
        || (unit != ENGINE_UNIT_MS && unit != ENGINE_UNIT_PCM && unit != ENGINE_UNIT_PCMBYTES))
        return ENGINE_ERR_INVALID_ARGUMENT;
    // A bank has no length of its own.
    if (object->isBank)
        return ENGINE_ERR_NOT_PCM;
    const SubSoundInfo& info = object->info;
    if (unit == ENGINE_UNIT_MS)
        *length = framesToMs(info.frames, info.rate);
    else if (unit == ENGINE_UNIT_PCM)
        *length = static_cast<std::uint32_t>(std::min<std::uint64_t>(info.frames, UINT32_MAX));
    else
        *length = static_cast<std::uint32_t>(info.frames * info.channels * (object->bits / 8));
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_GetFormat(
    EngineSound sound, EngineSoundType* type, EngineSoundFormat* format, int* channels, int* bits)
try {
    auto object = soundTable().get(sound.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!type || !format || !channels || !bits)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (object->isBank) {
        *type = ENGINE_SOUND_TYPE_BANK;
        *format = ENGINE_SOUND_FORMAT_NONE;
        *channels = 0;
        *bits = 0;
        return ENGINE_OK;
    }
    *type = ENGINE_SOUND_TYPE_PCM;
    switch (object->bits) {
    case 8:
        *format = ENGINE_SOUND_FORMAT_PCM8;
        break;
    case 24:
        *format = ENGINE_SOUND_FORMAT_PCM24;
        break;
    case 32:
        *format = ENGINE_SOUND_FORMAT_PCM32;
        break;
    // Every bit depth other than 8, 24 and 32 is reported as 16-bit.
    default:
        *format = ENGINE_SOUND_FORMAT_PCM16;
        break;
    }
    *channels = static_cast<int>(object->info.channels);
    *bits = static_cast<int>(object->bits);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_GetDefaults(
    EngineSound sound, float* frequency, float* volume, float* pan, int* priority)
try {
    EngineResult result = ENGINE_OK;
    auto object = decodedSound(sound, result);
    if (!object)
        return result;
    if (!frequency || !volume || !pan || !priority)
        return ENGINE_ERR_INVALID_ARGUMENT;
    *frequency = static_cast<float>(object->info.rate);
    *volume = 1.0f;
    *pan = 0.0f;
    *priority = 128;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_Lock(EngineSound sound, std::uint32_t offset, std::uint32_t length,
    void** ptr1, void** ptr2, std::uint32_t* len1, std::uint32_t* len2)
try {
    EngineResult result = ENGINE_OK;
    auto object = decodedSound(sound, result);
    if (!object)
        return result;
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return ENGINE_ERR_INVALID_ARGUMENT;
    // The first lock decodes the whole sub-sound. A failed decode stores nothing, so the next lock
    // tries again.
    if (!object->pcm) {
        // The whole decode, once: kept for later locks until the bank is released.
        auto pcm = std::make_shared<PcmData>();
        try {
            if (const EngineResult decoded
                = decodeWhole(object->info, dataOf(object->source, object->info), *pcm);
                decoded != ENGINE_OK)
                return decoded;
        } catch (const std::bad_alloc&) {
            return ENGINE_ERR_MEMORY;
        }
        object->pcm = std::move(pcm);
    }
    const std::vector<std::uint8_t>& bytes = object->pcm->bytes;
    // An offset equal to the size is allowed and hands out an empty region.
    if (offset > bytes.size())
        return ENGINE_ERR_LOCK_RANGE;
    // Read access only.
    *ptr1 = const_cast<std::uint8_t*>(bytes.data()) + offset;
    *len1 = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(bytes.size() - offset));
    *ptr2 = nullptr;
    *len2 = 0;
    // Each lock must be matched by one unlock.
    ++object->locks;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_Unlock(
    EngineSound sound, void* ptr1, void* ptr2, std::uint32_t len1, std::uint32_t len2)
try {
    EngineResult result = ENGINE_OK;
    auto object = decodedSound(sound, result);
    if (!object)
        return result;
    if (!object->pcm)
        return ENGINE_ERR_INVALID_ARGUMENT; // never locked: nothing was handed out
    const std::vector<std::uint8_t>& bytes = object->pcm->bytes;
    const auto* p = static_cast<const std::uint8_t*>(ptr1);
    // `ptr1` has to point inside the decoded buffer and `len1` has to fit after it. The pointer
    // need not be the one a lock returned.
    const bool inside = p >= bytes.data() && p <= bytes.data() + bytes.size()
        && len1 <= static_cast<std::size_t>(bytes.data() + bytes.size() - p);
    if (!inside || ptr2 || len2 != 0)
        return ENGINE_ERR_INVALID_ARGUMENT;
    // The pointers are checked before the count, so a wrong pointer is reported as a bad argument
    // even when nothing is locked.
    if (object->locks == 0)
        return ENGINE_ERR_NOT_LOCKED;
    --object->locks;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Sound_Release(EngineSound sound)
try {
    auto object = soundTable().get(sound.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    // Sub-sounds belong to their bank and go with it.
    if (!object->isBank)
        return ENGINE_ERR_INVALID_ARGUMENT;
    // The bank's system must still resolve, because releaseBank stops that system's channels.
    auto system = systemTable().get(object->system.id);
    if (!system)
        return ENGINE_ERR_INVALID_HANDLE;
    releaseBank(*system, sound);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_System_Release(EngineSystem system)
try {
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    // Output is closed before any bank goes, so no channel plays a sound that is being freed.
    closeOutput(*object);
    while (!object->banks.empty())
        releaseBank(*object, object->banks.back());
    // The system is removed only after its banks, which need it while they are released.
    systemTable().remove(system.id);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

namespace cve {

EngineResult openStreamOf(const SoundObject& subSound, std::unique_ptr<PcmStream>& out)
{
    // A new stream is opened on each call, from the frame count bounded when the sub-sound was
    // fetched.
    return openSubSoundStream(
        subSound.info, subSound.info.frames, dataOf(subSound.source, subSound.info), out);
}

} // namespace cve
