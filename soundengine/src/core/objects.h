// The engine's objects behind the public handles, and the global tables that issue them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bank/bank.h"
#include "bank/byte_source.h"
#include "bank/event_links.h"
#include "codecs/decoder.h"
#include "core/handle_table.h"
#include "soundengine/soundengine.h"

namespace cve {

class Output; // output/output.h: the mixer and its backend

inline constexpr std::uint64_t kFramesNotCounted = ~std::uint64_t{0};

struct SoundObject {
    EngineSystem system; ///< the system that made it
    bool isBank = false;

    // A bank (parent) sound.
    std::shared_ptr<ByteSource> source;
    BankInfo bank;
    std::string fileStem; ///< file name without folder and extension
    /// The sub-sounds fetched so far, by index: a bank may hold many more than are fetched.
    std::unordered_map<std::size_t, EngineSound> subSounds;
    std::vector<EngineStream> streams; ///< streams opened on it and not yet released
    /// framesToDecode by index, kFramesNotCounted until counted; made at the first count that
    /// reads data. The other counts come from the header alone and are made again when asked.
    std::vector<std::uint64_t> framesToDecode;
    /// The path it was opened from, as given; empty for a bank opened from memory.
    std::string path;
    /// Where else its strings bank and companions are looked for (Engine_Sound_SetEventsFolder).
    std::string eventsFolder;
    /// The events of its sub-sounds, found at the first question about them.
    std::shared_ptr<const BankEvents> events;

    // A sub-sound: its header facts and where its data is (`source`); decoded as it plays,
    // and whole only once it is locked.
    EngineSound parent;
    int index = 0;
    std::string name; ///< as FMOD_Sound_GetName gives it
    SubSoundInfo info; ///< frames cut to what the data holds
    std::uint32_t bits = 16; ///< of the PCM it gives
    std::shared_ptr<const PcmData> pcm; ///< the whole decode, made by the first lock
    int locks = 0;
};

/// A sub-sound read in pieces (Engine_Sound_OpenStream).
struct StreamObject {
    EngineSound bank;
    std::unique_ptr<PcmStream> stream;
};

struct SystemObject {
    /// Channels FMOD_System_Init asked for; 0 while uninitialised.
    int maxChannels = 0;
    /// The output FMOD_System_Init chose: the hand-driven one at this rate, or the device.
    bool manualOutput = false;
    int manualRate = 0;
    /// Opened at the first FMOD_System_PlaySound, so that a system that never plays never
    /// connects to the sound server; null until then and after FMOD_System_Close.
    std::unique_ptr<Output> output;
    std::vector<EngineSound> banks; ///< banks it opened and has not released
    std::vector<std::string> keys; ///< for encrypted banks, in the order given
};

/// A length in milliseconds as the interface reports it: frames * 1000 / rate, rounded down,
/// saturated to 32 bits. Lengths and the position at the end must agree to the millisecond.
inline std::uint32_t framesToMs(std::uint64_t frames, std::uint32_t rate)
{
    if (rate == 0)
        return 0;
    const std::uint64_t ms = frames * 1000 / rate;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

HandleTable<SystemObject>& systemTable();
HandleTable<SoundObject>& soundTable();
HandleTable<StreamObject>& streamTable();

/// Copies `text` into `out` of `size` (at least 1) bytes, cut where no UTF-8 character
/// straddles the end, and terminates it.
void copyText(const std::string& text, char* out, std::size_t size);

/// A fresh stream of a fetched sub-sound's PCM, from its start.
EngineResult openStreamOf(const SoundObject& subSound, std::unique_ptr<PcmStream>& out);

/// Channels alive across all systems; the output side keeps it up to date (leak checks).
std::atomic<int>& liveChannelCounter();

/// The version a test asked FMOD_System_GetVersion to report; 0 = the real one.
std::atomic<std::uint32_t>& reportedVersionOverride();

/// Implemented by the output side (api_playback.cpp).
/// Stops every channel and closes the output of `system`; harmless when none is open.
void closeOutput(SystemObject& system);
/// Stops the channels of `system` that play sub-sound `sound` (it is being released).
void stopChannelsPlaying(SystemObject& system, EngineSound sound);

} // namespace cve
