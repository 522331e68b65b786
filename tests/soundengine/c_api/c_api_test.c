/* The public header read by a C11 compiler, and every operation called once from C on a
 * small bank made here: the header must not need C++, and the functions must have C
 * linkage. check_calls.cmake makes sure that a function added to the header is added here. */
#include <stdio.h>
#include <string.h>

#include "soundengine/soundengine.h"

// The count of failed checks, raised by expect and read at the end of main to choose the exit
// status.
static int failures = 0;

// Reports a failed check and counts it but carries on, so that one run lists every failure.
// Callers pass ENGINE_OK as the result when the check is not about a call's result code.
static void expect(int ok, const char* what, EngineResult result)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s (%d: %s)\n", what, (int)result, EngineResultText(result));
        ++failures;
    }
}

// The do/while(0) makes the macro a single statement, so it works after an unbraced if. The call
// is evaluated once into r_, and #call puts its source text into the message.
#define EXPECT_OK(call)                                                                            \
    do {                                                                                           \
        EngineResult r_ = (call);                                                                  \
        expect(r_ == ENGINE_OK, #call, r_);                                                        \
    } while (0)

// Writes the value least significant byte first. For example, 0x12345678 becomes 78 56 34 12.
static void put32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

/* Counts the packets of a stored stream. */
static int countPacket(void* context, const EngineStoredPacket* packet)
{
    (void)packet;
    // context points at main's packets counter.
    ++*(int*)context;
    return 0;
}

/* A version 1 FSB5 bank: one mono PCM16 sub-sound of 8 frames at 8000 Hz. */
/* Counts the bytes of a rebuilt bank. */
static int countBytes(void* user, const void* bytes, uint64_t size)
{
    (void)bytes;
    *(uint64_t*)user += size;
    return 0;
}

// Writes a 76-byte bank into the caller's buffer and returns its size. The buffer must hold at
// least 76 bytes.
static size_t makeBank(unsigned char* bank)
{
    // 8 mono PCM16 frames take 2 bytes each, giving 16 bytes of data.
    const uint32_t frames = 8, dataSize = 2 * frames;
    // Clears everything that will be returned, so every field not written below, and the low byte
    // of each sample, is zero.
    memset(bank, 0, 0x3C + 8 + dataSize);
    memcpy(bank, "FSB5", 4);
    put32(bank + 0x04, 1);
    put32(bank + 0x08, 1);
    // One 8-byte sub-sound header, the packed value written below, with no chunks. The name table
    // size at 0x10 is 0.
    put32(bank + 0x0C, 8);
    put32(bank + 0x10, 0);
    put32(bank + 0x14, dataSize);
    // The same header fields are damaged one at a time in hostile_test.cpp: count at 0x08, header
    // area at 0x0C, name table at 0x10, data area at 0x14, codec at 0x18.
    put32(bank + 0x18, 2);
    // The cast to uint64_t comes before the shift, because 8 << 34 would overflow a 32-bit value.
    const uint64_t packed = ((uint64_t)frames << 34) | (1u << 1); /* rate index 1: 8000 Hz */
    // Stores the packed header at 0x3C, least significant byte first.
    for (int i = 0; i < 8; ++i)
        bank[0x3C + i] = (unsigned char)(packed >> (8 * i));
    // Sets only the high byte of sample i, giving the ramp 0, 4096, … 28672. This ramp is compared
    // byte for byte after streaming and locking.
    for (uint32_t i = 0; i < frames; ++i)
        bank[0x3C + 8 + 2 * i + 1] = (unsigned char)(i * 16);
    return 0x3C + 8 + dataSize;
}

int main(void)
{
    unsigned char bytes[128];
    const size_t size = makeBank(bytes);

    // Zeroed handles, so that a failed create leaves a recognisable empty handle.
    EngineSystem system = {0};
    EXPECT_OK(FMOD_System_Create(&system));
    uint32_t version = 0;
    EXPECT_OK(FMOD_System_GetVersion(system, &version));
    // Checks that the library and the header it was compiled against agree.
    expect(version == ENGINE_VERSION, "the version", ENGINE_OK);

    EngineSound missing = {0};
    const EngineResult notFound = FMOD_System_CreateSound(
        system, "/nonexistent/corvane-c-test.fsb", ENGINE_MODE_DEFAULT, NULL, &missing);
    expect(notFound == ENGINE_ERR_FILE_NOT_FOUND, "a missing file", notFound);

    EngineSound bank = {0};
    // The bank has no name table. The name check further down expects "tone", which is this file
    // name without ".fsb".
    EXPECT_OK(Engine_System_CreateSoundFromMemory(system, bytes, size, "tone.fsb", &bank));
    int count = 0;
    EXPECT_OK(FMOD_Sound_GetNumSubSounds(bank, &count));
    expect(count == 1, "one sub-sound", ENGINE_OK);

    EngineSubSoundInfo info;
    EXPECT_OK(Engine_Sound_GetSubSoundInfo(bank, 0, &info));
    // These values match what makeBank wrote: 8 frames, rate index 1, and one channel.
    expect(info.frames == 8 && info.rate == 8000 && info.channels == 1, "its header", ENGINE_OK);

    // Starts at -1, so that a call that wrote nothing fails the check.
    int cipher = -1;
    EXPECT_OK(Engine_Sound_GetCipher(bank, &cipher));
    expect(cipher == ENGINE_CIPHER_NONE, "a plain bank", ENGINE_OK);
    EXPECT_OK(Engine_System_AddKey(system, "key", 3));
    uint8_t key[256];
    // Starts at 1, not 0, so a stray write of the length is not hidden by the expected failure.
    uint32_t keyLength = 1;
    const EngineResult searched = Engine_FindKey(
        "/nonexistent/corvane-c-test.fsb", "/nonexistent", NULL, NULL, key, sizeof key, &keyLength);
    expect(searched == ENGINE_ERR_FILE_NOT_FOUND, "Engine_FindKey", searched);

    // A plain FSB5 has no project data: its events are unknown, and it has no event path.
    EngineSubSoundEvents events;
    EXPECT_OK(Engine_Sound_SetEventsFolder(bank, NULL));
    EXPECT_OK(Engine_Sound_GetSubSoundEvents(bank, 0, &events));
    expect(events.state == ENGINE_EVENTS_UNKNOWN && events.count == 0, "no events", ENGINE_OK);
    char eventPath[16];
    // Sub-sound 0 has no events, so asking for event 0's path is an invalid argument.
    const EngineResult noPath = Engine_Sound_GetEventPath(bank, 0, 0, eventPath, sizeof eventPath);
    expect(noPath == ENGINE_ERR_INVALID_ARGUMENT, "no event path", noPath);

    EngineStream stream = {0};
    EXPECT_OK(Engine_Sound_OpenStream(bank, 0, &stream));
    int channels = 0, bits = 0, rate = 0;
    uint64_t frames = 0;
    EXPECT_OK(Engine_Stream_GetFormat(stream, &channels, &bits, &rate, &frames));
    expect(channels == 1 && bits == 16 && rate == 8000 && frames == 8, "the stream's format",
        ENGINE_OK);
    unsigned char pcm[16];
    uint32_t read = 0;
    // 16 bytes hold all 8 frames. They must equal the data area of the bytes that makeBank wrote.
    EXPECT_OK(Engine_Stream_Read(stream, pcm, sizeof pcm, &read));
    expect(read == 16 && memcmp(pcm, bytes + 0x3C + 8, 16) == 0, "the stream's PCM", ENGINE_OK);
    uint32_t readSize = 0;
    EXPECT_OK(Engine_Stream_GetReadSize(stream, &readSize));
    expect(readSize == 128 * 1024, "the read size of PCM as stored", ENGINE_OK);
    // Seeking to frame 0 must succeed even after the stream has been read to its end.
    EXPECT_OK(Engine_Stream_Seek(stream, 0));
    EXPECT_OK(Engine_Stream_Release(stream));

    EngineStoredFormat stored;
    EXPECT_OK(Engine_Sound_GetStoredFormat(bank, 0, &stored));
    expect(stored.kind == ENGINE_STORED_PCM && stored.frames == 8, "how it is stored", ENGINE_OK);
    int packets = 0;
    // PCM has no stored packets, so the call is refused and countPacket is never called, which
    // leaves packets at 0.
    expect(Engine_Sound_ReadStored(bank, 0, countPacket, &packets) == ENGINE_ERR_FORMAT
            && packets == 0,
        "PCM read as its PCM, not as stored", ENGINE_OK);

    EngineSound sub = {0};
    EXPECT_OK(FMOD_Sound_GetSubSound(bank, 0, &sub));
    char name[64];
    EXPECT_OK(FMOD_Sound_GetName(sub, name, (int)sizeof name));
    expect(strcmp(name, "tone") == 0, "the name", ENGINE_OK);
    uint32_t length = 0;
    // 8 frames × 1 channel × 2 bytes = 16.
    EXPECT_OK(FMOD_Sound_GetLength(sub, &length, ENGINE_UNIT_PCMBYTES));
    expect(length == 16, "the length", ENGINE_OK);
    EngineSoundType type = ENGINE_SOUND_TYPE_UNKNOWN;
    EngineSoundFormat format = ENGINE_SOUND_FORMAT_NONE;
    EXPECT_OK(FMOD_Sound_GetFormat(sub, &type, &format, &channels, &bits));
    expect(type == ENGINE_SOUND_TYPE_PCM && format == ENGINE_SOUND_FORMAT_PCM16, "the format",
        ENGINE_OK);
    float frequency = 0, volume = 0, pan = 0;
    int priority = 0;
    EXPECT_OK(FMOD_Sound_GetDefaults(sub, &frequency, &volume, &pan, &priority));
    void* ptr1 = NULL;
    void* ptr2 = NULL;
    uint32_t len1 = 0, len2 = 0;
    // Locks the whole 16 bytes. All of them must come back in ptr1, as one span equal to the
    // stored PCM.
    EXPECT_OK(FMOD_Sound_Lock(sub, 0, 16, &ptr1, &ptr2, &len1, &len2));
    expect(len1 == 16 && memcmp(ptr1, bytes + 0x3C + 8, 16) == 0, "the locked PCM", ENGINE_OK);
    EXPECT_OK(FMOD_Sound_Unlock(sub, ptr1, ptr2, len1, len2));

    /* The bank rebuilt with its sub-sound replaced by 4 frames of float PCM. */
    uint32_t replaceRate = 0, replaceChannels = 0;
    char note[64];
    EXPECT_OK(Engine_Sound_GetReplaceFormat(bank, 0, &replaceRate, &replaceChannels, note, 64));
    expect(replaceRate == 8000 && replaceChannels == 1, "the replacement's format", ENGINE_OK);
    const float tone[4] = {0.5f, -0.5f, 0.25f, 0.0f};
    // Replaces sub-sound 0 with 4 frames of float PCM, 16 bytes in all.
    EngineReplacement replacement = {0, ENGINE_REPLACE_PCM_FLOAT, tone, sizeof tone, 4};
    uint64_t rebuiltSize = 0;
    char reason[128];
    // countBytes adds the size of every piece written to rebuiltSize, which then holds the whole
    // rebuilt bank's size: the 0x3C header, the 8-byte sub-sound header and 32 data bytes.
    EXPECT_OK(Engine_Sound_Rebuild(bank, &replacement, 1, countBytes, &rebuiltSize, reason, 128));
    expect(rebuiltSize == 0x3C + 8 + 32, "the rebuilt bank's size", ENGINE_OK);

    /* Playback needs an output; where none can be opened the calls must say so. */
    const EngineResult init = FMOD_System_Init(system, 4, 0, NULL);
    expect(init == ENGINE_OK || init == ENGINE_ERR_OUTPUT, "FMOD_System_Init", init);
    // Without an output, playing must fail with ENGINE_ERR_NOT_INITIALISED and every channel call
    // is made on an empty handle.
    const int playing = init == ENGINE_OK;
    EngineChannel channel = {0};
    const EngineResult play
        = FMOD_System_PlaySound(system, ENGINE_CHANNEL_FREE, sub, false, &channel);
    expect(playing ? play == ENGINE_OK || play == ENGINE_ERR_OUTPUT
                   : play == ENGINE_ERR_NOT_INITIALISED,
        "FMOD_System_PlaySound", play);
    // The channel calls are tried only when a sound is actually playing. Otherwise the else branch
    // checks that they refuse an empty handle.
    if (playing && play == ENGINE_OK) {
        EXPECT_OK(FMOD_System_Update(system));
        EXPECT_OK(FMOD_Channel_SetVolume(channel, 0.5f));
        EngineSound current = {0};
        EXPECT_OK(FMOD_Channel_GetCurrentSound(channel, &current));
        expect(current.id == sub.id, "the channel's sound", ENGINE_OK);
        uint32_t position = 0;
        EXPECT_OK(FMOD_Channel_GetPosition(channel, &position, ENGINE_UNIT_MS));
        // Frame 4 lies inside the 8 frames. Frame 9 lies past the last frame, 7.
        EXPECT_OK(Engine_Channel_SetPosition(channel, 4, ENGINE_UNIT_PCM));
        expect(Engine_Channel_SetPosition(channel, 9, ENGINE_UNIT_PCM) == ENGINE_ERR_POSITION,
            "Engine_Channel_SetPosition beyond the end", ENGINE_OK);
        EXPECT_OK(Engine_Channel_SetPaused(channel, 1));
        int paused = 0;
        EXPECT_OK(Engine_Channel_GetPaused(channel, &paused));
        expect(paused == 1, "the channel is paused", ENGINE_OK);
        EXPECT_OK(Engine_Channel_SetLoop(channel, 1));
        int loop = 0;
        // Starts the outputs at values the call must overwrite: the loop must cover frames 0 to 7.
        uint64_t loopStart = 1, loopEnd = 0;
        EXPECT_OK(Engine_Channel_GetLoop(channel, &loop, &loopStart, &loopEnd));
        expect(loop == 1 && loopStart == 0 && loopEnd == 7, "the whole sound loops", ENGINE_OK);
    } else {
        const EngineChannel none = {0};
        EngineSound current = {0};
        uint32_t position = 0;
        // When the system is not initialised, the update must fail. When it is initialised but
        // nothing played, its result is not checked.
        expect(FMOD_System_Update(system) != ENGINE_OK || playing, "FMOD_System_Update", ENGINE_OK);
        expect(FMOD_Channel_SetVolume(none, 0.5f) == ENGINE_ERR_INVALID_HANDLE,
            "FMOD_Channel_SetVolume", ENGINE_OK);
        expect(FMOD_Channel_GetCurrentSound(none, &current) == ENGINE_ERR_INVALID_HANDLE,
            "FMOD_Channel_GetCurrentSound", ENGINE_OK);
        expect(
            FMOD_Channel_GetPosition(none, &position, ENGINE_UNIT_MS) == ENGINE_ERR_INVALID_HANDLE,
            "FMOD_Channel_GetPosition", ENGINE_OK);
        expect(Engine_Channel_SetPosition(none, 0, ENGINE_UNIT_MS) == ENGINE_ERR_INVALID_HANDLE,
            "Engine_Channel_SetPosition", ENGINE_OK);
        int flag = 0;
        uint64_t loopStart = 0, loopEnd = 0;
        expect(Engine_Channel_SetPaused(none, 1) == ENGINE_ERR_INVALID_HANDLE
                && Engine_Channel_GetPaused(none, &flag) == ENGINE_ERR_INVALID_HANDLE
                && Engine_Channel_SetLoop(none, 1) == ENGINE_ERR_INVALID_HANDLE
                && Engine_Channel_GetLoop(none, &flag, &loopStart, &loopEnd)
                    == ENGINE_ERR_INVALID_HANDLE,
            "Engine_Channel_SetPaused, GetPaused, SetLoop and GetLoop", ENGINE_OK);
    }
    float dsp = 0, streamCpu = 0, update = 0, total = 0;
    EXPECT_OK(FMOD_System_GetCPUUsage(system, &dsp, &streamCpu, &update, &total));

    // Releases the bank before closing and releasing the system that owns it.
    EXPECT_OK(FMOD_Sound_Release(bank));
    EXPECT_OK(FMOD_System_Close(system));
    EXPECT_OK(FMOD_System_Release(system));
    expect(strcmp(EngineResultText(ENGINE_OK), "No errors.") == 0, "EngineResultText", ENGINE_OK);

    // A nonzero exit status makes the test runner count the program as failed.
    if (failures != 0)
        return 1;
    printf("the C program called every operation\n");
    return 0;
}
