// Corvane sound engine: reads sound banks (.fsb, versions 3, 4 and 5), decodes
// their sub-sounds to PCM and plays them.
//
// Threading: a system and every object it made (sounds, channels) are used from
// one thread at a time, normally the GUI thread. Different systems may be used
// from different threads at once. The engine runs its own audio thread inside
// each initialised system; nothing the caller passes in is touched from there.
//
// Every call checks its arguments before it does anything. A null, released or
// never-issued handle gives ENGINE_ERR_INVALID_HANDLE; handles are slot indexes
// with a generation counter, never pointers, so a stale handle is refused.
// Out-parameters come last and are written only on success unless noted.
#pragma once

// The header is valid C11 as well as C++: plain structs, fixed-width integers from <stdint.h>,
// C linkage. In C++ the handles start out null and can be compared with ==.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
#define ENGINE_NULL_INIT = 0
#else
#define ENGINE_NULL_INIT
#endif

/// Result of every engine call; 0 means success.
typedef int32_t EngineResult;

/// The result codes and their texts, one table (soundengine/result_codes.h).
#include "soundengine/result_codes.h"

#define ENGINE_RESULT_CODE(name, value, text) name = value,
enum { ENGINE_RESULT_CODES(ENGINE_RESULT_CODE) };
#undef ENGINE_RESULT_CODE

/// Opaque handles. The value 0 is the null handle.
typedef struct EngineSystem {
    uint64_t id ENGINE_NULL_INIT;
} EngineSystem;
typedef struct EngineSound {
    uint64_t id ENGINE_NULL_INIT;
} EngineSound;
typedef struct EngineChannel {
    uint64_t id ENGINE_NULL_INIT;
} EngineChannel;
typedef struct EngineStream {
    uint64_t id ENGINE_NULL_INIT;
} EngineStream;

#ifdef __cplusplus
inline bool operator==(EngineSystem a, EngineSystem b)
{
    return a.id == b.id;
}
inline bool operator==(EngineSound a, EngineSound b)
{
    return a.id == b.id;
}
inline bool operator==(EngineChannel a, EngineChannel b)
{
    return a.id == b.id;
}
inline bool operator==(EngineStream a, EngineStream b)
{
    return a.id == b.id;
}
#endif

/// The version this engine reports (0xMMmmpp).
#define ENGINE_VERSION ((uint32_t)0x00040430)

/// FMOD_System_CreateSound mode: open the bank whole, decode a sub-sound when it is fetched.
#define ENGINE_MODE_DEFAULT ((uint32_t)0)

/// Units of FMOD_Sound_GetLength, FMOD_Channel_GetPosition and Engine_Channel_SetPosition:
/// milliseconds, sample frames, decoded PCM bytes.
#define ENGINE_UNIT_MS ((uint32_t)1)
#define ENGINE_UNIT_PCM ((uint32_t)2)
#define ENGINE_UNIT_PCMBYTES ((uint32_t)4)

/// FMOD_System_PlaySound: take any free channel.
#define ENGINE_CHANNEL_FREE (-1)

/// What FMOD_Sound_GetFormat reports.
typedef enum EngineSoundType {
    ENGINE_SOUND_TYPE_UNKNOWN = 0,
    ENGINE_SOUND_TYPE_BANK = 1, ///< a bank (parent) sound
    ENGINE_SOUND_TYPE_PCM = 2, ///< a decoded sub-sound
} EngineSoundType;
typedef enum EngineSoundFormat {
    ENGINE_SOUND_FORMAT_NONE = 0,
    ENGINE_SOUND_FORMAT_PCM8 = 1, ///< unsigned 8-bit
    ENGINE_SOUND_FORMAT_PCM16 = 2, ///< signed little-endian
    ENGINE_SOUND_FORMAT_PCM24 = 3, ///< signed little-endian, 3 bytes
    ENGINE_SOUND_FORMAT_PCM32 = 4, ///< signed little-endian; float sources become
                                   ///< x * 2147483647, truncated and clamped
} EngineSoundFormat;

/// What a bank's header says about one sub-sound, without decoding it.
typedef struct EngineSubSoundInfo {
    char name[256]; ///< as FMOD_Sound_GetName would give it, NUL-terminated
    char codec[16]; ///< "PCM16", "MPEG", "VORBIS", "IMA", "DSP", "PSX", ...
    int channels;
    int rate; ///< Hz
    uint64_t frames; ///< length in sample frames, as the header says
    uint32_t lengthMs; ///< frames * 1000 / rate
    char container[16]; ///< where its FSB bank is: "fsb" (the file itself), "bank" (inside an
                        ///< authoring-tool .bank) or "embedded" (found inside another file)
    uint64_t bankOffset; ///< file offset of that FSB bank
    int hasLoop; ///< 1 when the bank stores a loop inside the sound
    uint64_t loopStart; ///< first frame of the loop
    uint64_t loopEnd; ///< last frame of the loop (inclusive)
    /// The length a fetched sub-sound gets: frames, or fewer when the data ends sooner.
    uint64_t dataFrames;
    /// Why the sub-sound is damaged ("data holds N of M frames", a rate or channel count it
    /// cannot have, ...), NUL-terminated; empty when it is not. Only a sub-sound whose data
    /// is merely short can still be fetched.
    char damage[96];
} EngineSubSoundInfo;

#ifdef __cplusplus
extern "C" {
#endif

/// The text of a result code: "No errors." for 0, "Unknown error." for codes without text.
const char* EngineResultText(EngineResult result);

// The operations. Three prefixes: FMOD_* are the operations of the engine interface the
// programs are written against, with its names and meanings; Engine_* are this engine's own
// additions that the programs may use; EngineTesting_* (soundengine/testing.h) are hooks for
// tests and benchmarks only. Besides the codes listed with each, every operation that takes
// a handle gives ENGINE_ERR_INVALID_HANDLE for a stale or null one, and every one gives
// ENGINE_ERR_INVALID_ARGUMENT for a null out-pointer.

/// How an opened bank was stored (Engine_Sound_GetCipher): plain, or encrypted in one of the
/// two modes in use (standard: plain = r(c) XOR key, alternative: plain = r(c XOR key), r
/// reversing the bit order of a byte).
enum {
    ENGINE_CIPHER_NONE = 0,
    ENGINE_CIPHER_STANDARD = 1,
    ENGINE_CIPHER_ALTERNATIVE = 2,
};

/// Called now and then by Engine_FindKey with the bytes read so far, which only grow (when
/// the printable keys the search looks for first are not there, the files are read once
/// more for the others); a non-zero return stops the search (ENGINE_ERR_CANCELLED).
typedef int (*EngineFindKeyProgress)(void* user, uint64_t bytesRead);

/// A new system with no output; banks can be opened on it at once.
EngineResult FMOD_System_Create(EngineSystem* system);
/// ENGINE_VERSION, unless a test has asked for another value.
EngineResult FMOD_System_GetVersion(EngineSystem system, uint32_t* version);
/// Makes the system ready to play on the default audio output (stereo, at the device's
/// rate) with maxChannels channels (1..4096); flags must be 0, driverData is ignored. The
/// output opens at the first FMOD_System_PlaySound, so a system that never plays never
/// connects to the sound server. ENGINE_ERR_ALREADY_INITIALISED when it is initialised
/// already (until FMOD_System_Close).
EngineResult FMOD_System_Init(
    EngineSystem system, int maxChannels, uint32_t flags, void* driverData);
/// Opens the bank at `path` (bytes as given). Reads headers only. Needs no FMOD_System_Init:
/// listing and extraction work without audio output. mode must be 0 and extraInfo null.
/// Besides FSB files it opens authoring-tool .bank files and any file with FSB banks inside
/// (game asset files): the sub-sounds of every bank found form one list, in file order.
/// ENGINE_ERR_FILE_NOT_FOUND (no such file, or not a regular file), ENGINE_ERR_FORMAT (no
/// bank of a known version in it), ENGINE_ERR_FILE_LOAD (damaged or cut-short headers, a
/// read error), ENGINE_ERR_NO_BANK, ENGINE_ERR_EVENT_FILE, ENGINE_ERR_ENCRYPTED (no key
/// given: Engine_System_AddKey), ENGINE_ERR_WRONG_KEY, ENGINE_ERR_MEMORY.
EngineResult FMOD_System_CreateSound(EngineSystem system, const char* path, uint32_t mode,
    const void* extraInfo, EngineSound* sound);
/// Adds a key (`length` bytes, 1 .. 256) for the encrypted banks this system opens from now
/// on: each is tried in both modes on a bank that is not plain. A bank that is encrypted
/// gives ENGINE_ERR_ENCRYPTED while the system has no key and ENGINE_ERR_WRONG_KEY when none
/// of its keys opens it. A key given twice is kept once. The engine shows keys nowhere.
EngineResult Engine_System_AddKey(EngineSystem system, const void* key, uint32_t length);
/// How bank `sound` was stored: ENGINE_CIPHER_NONE, _STANDARD or _ALTERNATIVE.
EngineResult Engine_Sound_GetCipher(EngineSound sound, int* mode);
/// Looks in the files under `folder` (walked recursively; a game's executables, libraries
/// and data, read in pieces) for the key of the encrypted bank at `bankPath`, using the bytes
/// every bank header starts with, and checks each candidate by opening the bank with it. On
/// success the key is in key[0 .. *length) (`capacity` at least 256); *length 0 means the
/// bank is not encrypted. `progress` may be null. ENGINE_ERR_KEY_NOT_FOUND when no file holds
/// it, ENGINE_ERR_CANCELLED, ENGINE_ERR_FILE_NOT_FOUND for a bank or folder that does not
/// exist, and what opening the bank gives for a file that is neither a bank nor encrypted.
EngineResult Engine_FindKey(const char* bankPath, const char* folder,
    EngineFindKeyProgress progress, void* user, uint8_t* key, uint32_t capacity, uint32_t* length);
/// Same as FMOD_System_CreateSound, from a copy of `size` bytes in memory (`name` stands in
/// for the file name when the bank holds no names).
EngineResult Engine_System_CreateSoundFromMemory(
    EngineSystem system, const void* data, uint64_t size, const char* name, EngineSound* sound);
/// The number of sub-sounds of a bank; 0 for a sub-sound.
EngineResult FMOD_Sound_GetNumSubSounds(EngineSound sound, int* count);
/// Makes sub-sound `index` of a bank ready to play and to lock (once; later calls give the
/// same handle). It is checked here, but decoded only as it plays, and whole only when it
/// is first locked. The sub-sound handle lives as long as its bank. ENGINE_ERR_SUBSOUND_INDEX for
/// an index outside the bank; ENGINE_ERR_FILE_LOAD for a sub-sound the header describes as having
/// no data in the file, a rate outside 1 .. 1000000 Hz or a channel count outside 1 .. 255;
/// ENGINE_ERR_FORMAT for a codec the engine does not decode (or a Vorbis setup it cannot
/// rebuild); ENGINE_ERR_MEMORY. When the header claims more frames than the data holds, the
/// sub-sound gets what the data holds (Engine_Sound_GetSubSoundInfo tells).
EngineResult FMOD_Sound_GetSubSound(EngineSound sound, int index, EngineSound* subSound);
/// Opens sub-sound `index` of a bank for reading its PCM in pieces from the start (the
/// same PCM FMOD_Sound_Lock of the fetched sub-sound gives), without decoding it whole or
/// keeping it: the memory a stream takes does not grow with the sound's length. The stream
/// lives until Engine_Stream_Release or until its bank is released. The same results as
/// FMOD_Sound_GetSubSound.
EngineResult Engine_Sound_OpenStream(EngineSound bank, int index, EngineStream* stream);
/// The stream's PCM: as FMOD_Sound_GetFormat and FMOD_Sound_GetDefaults give it for the
/// fetched sub-sound, and its length in sample frames.
EngineResult Engine_Stream_GetFormat(
    EngineStream stream, int* channels, int* bits, int* rate, uint64_t* frames);
/// Decodes the next PCM bytes into `buffer`: as many whole frames as `size` bytes hold
/// (ENGINE_ERR_INVALID_ARGUMENT when that is none). *read is what was written, fewer than
/// asked only at the end, 0 after it.
EngineResult Engine_Stream_Read(EngineStream stream, void* buffer, uint32_t size, uint32_t* read);
/// The most bytes worth asking Engine_Stream_Read for at once (any size works): 128 KiB where
/// the stream's PCM is the bank's bytes as stored, which each read copies straight into the
/// buffer, so that fewer and larger reads and writes move them; 64 KiB where it is decoded,
/// which each read copies out of the decoder's own memory, so that the caller's buffer stays
/// small beside the decoder's while its writes still cost little more than larger ones.
EngineResult Engine_Stream_GetReadSize(EngineStream stream, uint32_t* bytes);
/// Makes the next read start at sample frame `frame` (at most the length). PCM and codecs
/// of independent blocks go there at once; the others decode from the start up to it.
EngineResult Engine_Stream_Seek(EngineStream stream, uint64_t frame);
/// Frees the stream.
EngineResult Engine_Stream_Release(EngineStream stream);
/// Header facts of sub-sound `index` of a bank, without decoding it.
/// ENGINE_ERR_SUBSOUND_INDEX for an index outside the bank.
EngineResult Engine_Sound_GetSubSoundInfo(EngineSound sound, int index, EngineSubSoundInfo* info);
/// What Engine_Sound_GetSubSoundEvents found for a sub-sound of an authoring-tool .bank.
enum {
    ENGINE_EVENTS_FOUND = 0, ///< `count` event paths play it
    ENGINE_EVENTS_NONE = 1, ///< no named event plays it
    ENGINE_EVENTS_AUDIO_TABLE = 2, ///< the bank's audio table maps keys to it: no event names it
    ENGINE_EVENTS_UNKNOWN = 3, ///< the events could not be found; `reason` says why
};

/// The events that play one sub-sound, as its bank's project data and strings bank say.
typedef struct EngineSubSoundEvents {
    int state; ///< ENGINE_EVENTS_*
    int count; ///< event paths, 0 .. count - 1 for Engine_Sound_GetEventPath
    char guid[40]; ///< its waveform's GUID, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; or empty
    /// Empty when found; else "no event plays it", "audio table", or why they are unknown
    /// ("no strings bank (*.strings.bank) beside the bank", one of another build, ...).
    char reason[160];
} EngineSubSoundEvents;

/// Where the events of a bank's sub-sounds are looked for besides the bank's own folder:
/// `folder` holds its strings bank (`*.strings.bank`) and, for a split build, the bank's
/// companions (`X.bank` beside `X.assets.bank` and `X.streams.bank`). Null or empty: the
/// bank's folder alone. Events found before are looked for again at the next question.
EngineResult Engine_Sound_SetEventsFolder(EngineSound bank, const char* folder);
/// The events of sub-sound `index` of a bank. At the first question about a bank the engine
/// reads its project data, its companions and a strings bank of the same build (one that
/// names the bank; others are not used); later questions cost no reading. A bank that is
/// not an authoring-tool .bank gives ENGINE_EVENTS_UNKNOWN. ENGINE_ERR_SUBSOUND_INDEX for an
/// index outside the bank.
EngineResult Engine_Sound_GetSubSoundEvents(
    EngineSound bank, int index, EngineSubSoundEvents* events);
/// Event path `n` (0 .. count - 1, in byte order of the paths) of sub-sound `index`:
/// "event:/VO/Liko/Liko_Voice". Copies at most size - 1 bytes and always terminates.
/// ENGINE_ERR_INVALID_ARGUMENT for an `n` outside the paths or a size below 1.
EngineResult Engine_Sound_GetEventPath(EngineSound bank, int index, int n, char* path, int size);
/// How a sub-sound is stored, as far as a standard audio file can hold it unchanged
/// (EngineStoredFormat.kind).
enum {
    ENGINE_STORED_DECODED = 0, ///< no standard file holds it as stored: its PCM is written
    ENGINE_STORED_PCM = 1, ///< integer PCM: its decoded PCM is what the bank stores
    ENGINE_STORED_PCM_FLOAT = 2, ///< 32-bit float PCM, little-endian, channels interleaved
    ENGINE_STORED_VORBIS = 3, ///< Vorbis audio packets (the bank holds no headers)
    ENGINE_STORED_MPEG_LAYER2 = 4, ///< MPEG Layer II frames of one stream (1 or 2 channels)
    ENGINE_STORED_MPEG_LAYER3 = 5 ///< MPEG Layer III frames of one stream (1 or 2 channels)
};
typedef struct EngineStoredFormat {
    int kind; ///< ENGINE_STORED_*
    int channels;
    int rate; ///< Hz
    uint64_t frames; ///< the length Engine_Stream_GetFormat gives the same sub-sound
} EngineStoredFormat;
/// One packet of a stored stream, in memory valid during the sink's call.
typedef struct EngineStoredPacket {
    const void* data;
    uint32_t size;
    /// ENGINE_STORED_VORBIS audio packets: the size of the packet's block in samples as the
    /// sub-sound's setup gives it (what a decoder overlaps; 0 for a packet a decoder skips),
    /// so that a reader of the packets need not read the setup again. 0 for the headers and
    /// for every other kind.
    uint32_t blockSize;
} EngineStoredPacket;
/// Receives one packet of a stored stream; non-zero stops the reading (which then still
/// gives ENGINE_OK).
typedef int (*EnginePacketSink)(void* context, const EngineStoredPacket* packet);
/// How sub-sound `index` of a bank is stored, from its header and, for MPEG, its first frame;
/// it is not checked further (Engine_Sound_ReadStored and Engine_Sound_OpenStream do that).
/// ENGINE_ERR_SUBSOUND_INDEX for an index outside the bank.
EngineResult Engine_Sound_GetStoredFormat(EngineSound bank, int index, EngineStoredFormat* format);
/// Hands `sink` the stream of sub-sound `index` as the bank stores it, one packet at a time,
/// never holding it whole: ENGINE_STORED_VORBIS: the identification header, then the setup
/// header the engine rebuilt (no comment header), then each audio packet without its size
/// prefix; MPEG: each frame's own bytes, without the bank's padding or a leading ID3v2 tag;
/// ENGINE_STORED_PCM_FLOAT: the samples in pieces of whole frames, cut or padded with silence
/// to the length. The results of Engine_Sound_OpenStream, and ENGINE_ERR_FORMAT for a
/// sub-sound of kind ENGINE_STORED_DECODED or ENGINE_STORED_PCM (read its PCM instead). A
/// Vorbis setup is read once per setup and channel count and kept for the engine's run, so
/// reading many sub-sounds of one setup costs their packets alone.
EngineResult Engine_Sound_ReadStored(
    EngineSound bank, int index, EnginePacketSink sink, void* context);
/// Copies at most size - 1 bytes of the name and always terminates. A sub-sound without a
/// name in its bank is named after the bank's file (without folder and extension), plus "_"
/// and its index when the bank has more than one sub-sound; a bank sound gives that stem.
EngineResult FMOD_Sound_GetName(EngineSound sound, char* name, int size);
/// Starts `sound` (a fetched sub-sound of this system) at once. channelIndex
/// ENGINE_CHANNEL_FREE takes a channel that plays nothing, else one whose sound has ended
/// (ENGINE_ERR_NO_FREE_CHANNEL when every one is busy); 0 .. maxChannels - 1 takes that
/// channel, stopping what it plays. A channel's handle stays valid after its sound ends
/// until the channel is reused, its bank released or the system closed. With `paused` the
/// channel starts paused (Engine_Channel_SetPaused resumes it). ENGINE_ERR_NOT_INITIALISED
/// before FMOD_System_Init,
/// ENGINE_ERR_OUTPUT when the output, opened by the first sound played, cannot be (a later
/// call tries again), ENGINE_ERR_NOT_PCM for a bank sound.
EngineResult FMOD_System_PlaySound(
    EngineSystem system, int channelIndex, EngineSound sound, bool paused, EngineChannel* channel);
/// The interface's periodic call, for the thread that uses the system. This engine converts
/// and mixes on its own threads, so there is nothing to do; its time counts as "update" in
/// FMOD_System_GetCPUUsage. ENGINE_ERR_NOT_INITIALISED without an output.
EngineResult FMOD_System_Update(EngineSystem system);
/// 0.0 .. 1.0; values outside are clamped. Applies from the next mixed buffer.
EngineResult FMOD_Channel_SetVolume(EngineChannel channel, float volume);
/// The sub-sound the channel plays or last played.
EngineResult FMOD_Channel_GetCurrentSound(EngineChannel channel, EngineSound* sound);
/// unit ENGINE_UNIT_MS: frames * 1000 / rate; ENGINE_UNIT_PCM: frames; ENGINE_UNIT_PCMBYTES:
/// decoded PCM bytes. ENGINE_ERR_NOT_PCM for a bank sound.
EngineResult FMOD_Sound_GetLength(EngineSound sound, uint32_t* length, uint32_t unit);
/// Position of what the device has been handed, in source time; below the length while
/// playing, exactly the length once the sound has ended. A looping channel's position wraps
/// from the end of its loop back to the loop's start and never reaches the length.
EngineResult FMOD_Channel_GetPosition(EngineChannel channel, uint32_t* position, uint32_t unit);
/// Makes the channel play on from `position` (unit ENGINE_UNIT_MS, ENGINE_UNIT_PCM or
/// ENGINE_UNIT_PCMBYTES; milliseconds are rounded down to a frame, bytes to a whole frame),
/// from 0 to the length of its sound: the length itself ends the sound at once (a looping
/// channel goes on at its loop's start). FMOD_Channel_GetPosition gives the new position
/// at once; a paused channel stays paused there, and a channel whose sound has ended plays
/// again. Its volume, pause and loop stay. The sound is decoded from there on the output's
/// own thread: PCM and codecs of independent blocks go there at once, the others decode
/// from the start up to it. ENGINE_ERR_POSITION past the length (nothing changes).
EngineResult Engine_Channel_SetPosition(EngineChannel channel, uint32_t position, uint32_t unit);
/// Pauses (non-zero) or resumes (0) the channel from the next mixed buffer: a paused channel
/// is silent and its position stays.
EngineResult Engine_Channel_SetPaused(EngineChannel channel, int paused);
/// 1 while the channel is paused, else 0.
EngineResult Engine_Channel_GetPaused(EngineChannel channel, int* paused);
/// Makes the channel repeat (non-zero) its sound's loop, the whole sound when its bank stores
/// none, until it is stopped; 0 plays on to the end. It goes on from where it is.
EngineResult Engine_Channel_SetLoop(EngineChannel channel, int loop);
/// Whether the channel repeats, and the loop it repeats then: its first and last frame (the
/// last inclusive, as EngineSubSoundInfo gives a stored loop; cut to the sound's length).
EngineResult Engine_Channel_GetLoop(
    EngineChannel channel, int* loop, uint64_t* loopStart, uint64_t* loopEnd);
/// Percentages of one core. dsp: what the output costs: the share of wall time its callback
/// spent mixing, over its last quarter of a second (on the hand-driven output: of the audio
/// time rendered), plus the share its preparing thread spent decoding the playing sounds and
/// converting them to the device's format and rate since the previous call (or since
/// FMOD_System_Init). stream: the share of that time spent making sounds ready when they
/// start, on the calling thread. update: share of the same time spent in FMOD_System_Update.
/// total: dsp + stream + update. All 0 while the system has no output.
EngineResult FMOD_System_GetCPUUsage(
    EngineSystem system, float* dsp, float* stream, float* update, float* total);
/// What a sound holds: a bank (no format of its own) or decoded PCM of a format and width.
EngineResult FMOD_Sound_GetFormat(
    EngineSound sound, EngineSoundType* type, EngineSoundFormat* format, int* channels, int* bits);
/// A decoded sub-sound's rate as its default frequency, full volume, centre pan, priority
/// 128. ENGINE_ERR_NOT_PCM for a bank sound.
EngineResult FMOD_Sound_GetDefaults(
    EngineSound sound, float* frequency, float* volume, float* pan, int* priority);
/// Read access to the PCM bytes [offset, offset + length), clipped to what exists:
/// *len1 is what is actually available, ptr2/len2 are always null/0.
/// ENGINE_ERR_LOCK_RANGE for an offset past the end, ENGINE_ERR_NOT_PCM for a bank sound.
EngineResult FMOD_Sound_Lock(EngineSound sound, uint32_t offset, uint32_t length, void** ptr1,
    void** ptr2, uint32_t* len1, uint32_t* len2);
/// Ends a lock with exactly what FMOD_Sound_Lock handed out (ENGINE_ERR_INVALID_ARGUMENT
/// otherwise). ENGINE_ERR_NOT_LOCKED when the sound holds no lock.
EngineResult FMOD_Sound_Unlock(
    EngineSound sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
/// Releases a bank and every sub-sound fetched from it; stops channels playing them.
/// A sub-sound cannot be released on its own (ENGINE_ERR_INVALID_ARGUMENT).
EngineResult FMOD_Sound_Release(EngineSound sound);
/// Stops every channel and closes the output; the system can be initialised again.
EngineResult FMOD_System_Close(EngineSystem system);
/// Closes the system if needed and frees everything it made.
EngineResult FMOD_System_Release(EngineSystem system);

// Rebuilding a bank with replaced sub-sounds. The new file keeps every byte of each
// unchanged sub-sound and of every part it need not change; headers, offsets and sizes
// follow the new data. A bank inside a file of another kind is written back in place and
// must fit in the room the old one took.

/// How the bytes of a replacement are given.
enum {
    ENGINE_REPLACE_PCM_FLOAT = 0, ///< interleaved 32-bit float, full scale +-1, at the rate
                                  ///< and channel count Engine_Sound_GetReplaceFormat gives
    ENGINE_REPLACE_ENCODED = 1, ///< already in the form the bank stores (PCM, ADPCM, MPEG)
};

/// New audio for one sub-sound.
typedef struct EngineReplacement {
    int index; ///< the sub-sound, 0 .. count - 1
    int form; ///< ENGINE_REPLACE_PCM_FLOAT or ENGINE_REPLACE_ENCODED
    const void* data;
    uint64_t size; ///< bytes at data
    uint64_t frames; ///< its length in sample frames
} EngineReplacement;

/// Takes the next `size` bytes of the rebuilt file; returns 0 to go on, anything else to stop.
typedef int (*EngineWriteFunction)(void* user, const void* bytes, uint64_t size);

/// The rate and channel count new audio for sub-sound `index` must have. They are the
/// sub-sound's own, except for a Vorbis sound whose setup the stock encoder cannot make:
/// `note` (NUL-terminated, noteSize bytes at most; may be null) then says what changes, and
/// is empty otherwise. ENGINE_ERR_FORMAT when its codec cannot be encoded here,
/// ENGINE_ERR_SUBSOUND_INDEX.
EngineResult Engine_Sound_GetReplaceFormat(
    EngineSound bank, int index, uint32_t* rate, uint32_t* channels, char* note, int noteSize);

/// Writes the bank with `count` replacements (one per index at most) through `write`. A
/// replaced MPEG sub-sound's length is the new sound's plus the encoder's delay, which the
/// engine plays ahead of it as it plays every MPEG sound from its first frame.
/// Everything is encoded and checked first: on any refusal nothing is written, the result
/// says what kind of refusal it is and `reason` (NUL-terminated, reasonSize bytes at most;
/// may be null) says why. ENGINE_ERR_SUBSOUND_INDEX, ENGINE_ERR_INVALID_ARGUMENT (an empty
/// or too long sound, data that does not match its claimed length, an index given twice, a
/// bank inside another file that would no longer fit), ENGINE_ERR_FORMAT (a codec that
/// cannot be encoded), ENGINE_ERR_FILE_LOAD (a bank whose sizes do not add up, a read or
/// write that failed), ENGINE_ERR_MEMORY.
EngineResult Engine_Sound_Rebuild(EngineSound bank, const EngineReplacement* replacements,
    int count, EngineWriteFunction write, void* user, char* reason, int reasonSize);

#ifdef __cplusplus
} // extern "C"
#endif
