// Playback operations of the public interface: opening the output (at the first sound
// played, not at FMOD_System_Init), starting channels and reading back what they played.
//
// Channel handles come from one table across all systems: each names a system and a mixer
// slot. When a slot is reused, or its sound released, or the system closed, the handle is
// taken out of the table, so the old value is refused (ENGINE_ERR_INVALID_HANDLE) from then on.
// A channel whose sound has ended keeps its handle and reports position = length.
#include <chrono>

#include "core/guard.h"
#include "core/objects.h"
#include "output/output.h"
#include "soundengine/testing.h"

using namespace cve;

namespace {

struct ChannelRef {
    EngineSystem system;
    int slot = 0;
    EngineSound sound;
};

HandleTable<ChannelRef>& channelTable()
{
    static HandleTable<ChannelRef> table;
    return table;
}

std::uint64_t issueHandle(std::shared_ptr<ChannelRef> ref)
{
    const std::uint64_t id = channelTable().add(std::move(ref));
    ++liveChannelCounter();
    return id;
}

void retireHandle(std::uint64_t& handle)
{
    if (handle != 0 && channelTable().remove(handle))
        --liveChannelCounter();
    handle = 0;
}

std::int64_t elapsedNs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - since)
        .count();
}

/// A live channel: its system (initialised, with an output) and its slot.
struct Channel {
    std::shared_ptr<SystemObject> system;
    ChannelRef ref;
    Output& output() const { return *system->output; }
};

EngineResult findChannel(EngineChannel handle, Channel& out)
{
    auto ref = channelTable().get(handle.id);
    if (!ref)
        return ENGINE_ERR_INVALID_HANDLE;
    auto system = systemTable().get(ref->system.id);
    if (!system || !system->output
        || system->output->slotHandles()[static_cast<std::size_t>(ref->slot)] != handle.id)
        return ENGINE_ERR_INVALID_HANDLE;
    out.system = std::move(system);
    out.ref = *ref;
    return ENGINE_OK;
}

/// Takes the voice off `slot` and retires its handle; the voice is freed here, outside the
/// mixer's lock.
void stopSlot(Output& output, int slot)
{
    retireHandle(output.slotHandles()[static_cast<std::size_t>(slot)]);
    if (auto voice = output.mixer().remove(slot))
        voice->cancel();
}

/// A slot that plays nothing, else one whose sound has ended; -1 when all are busy.
int freeSlot(const Mixer& mixer)
{
    int ended = -1;
    for (int i = 0; i < mixer.channelCount(); ++i) {
        if (!mixer.voice(i))
            return i;
        if (ended < 0 && mixer.finished(i))
            ended = i;
    }
    return ended;
}

/// Opens the output of an initialised system the first time it is needed.
EngineResult ensureOutput(SystemObject& system)
{
    if (system.maxChannels == 0)
        return ENGINE_ERR_NOT_INITIALISED;
    if (system.output)
        return ENGINE_OK;
    return Output::open(
        system.maxChannels, {system.manualOutput, system.manualRate}, system.output);
}

} // namespace

namespace cve {

void closeOutput(SystemObject& system)
{
    if (system.output) {
        for (std::uint64_t& handle : system.output->slotHandles())
            retireHandle(handle);
        system.output.reset();
    }
    system.maxChannels = 0;
}

void stopChannelsPlaying(SystemObject& system, EngineSound sound)
{
    if (!system.output)
        return;
    Mixer& mixer = system.output->mixer();
    for (int i = 0; i < mixer.channelCount(); ++i) {
        const Voice* voice = mixer.voice(i);
        if (voice && voice->sound() == sound.id)
            stopSlot(*system.output, i);
    }
}

} // namespace cve

EngineResult FMOD_System_Init(EngineSystem system, int maxChannels, std::uint32_t flags, void*)
try {
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (maxChannels < 1 || maxChannels > 4096 || flags != 0)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (object->maxChannels != 0)
        return ENGINE_ERR_ALREADY_INITIALISED;
    // The output itself opens when the first sound plays: a system that only reads banks
    // never connects to the sound server.
    const OutputChoice choice = outputChoice();
    object->maxChannels = maxChannels;
    object->manualOutput = choice.manual;
    object->manualRate = choice.deviceRate;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_System_PlaySound(
    EngineSystem system, int channelIndex, EngineSound sound, bool paused, EngineChannel* channel)
try {
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    auto soundObject = soundTable().get(sound.id);
    if (!soundObject)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!channel || paused || soundObject->system.id != system.id)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (object->maxChannels == 0)
        return ENGINE_ERR_NOT_INITIALISED;
    if (soundObject->isBank)
        return ENGINE_ERR_NOT_PCM;
    if (const EngineResult opened = ensureOutput(*object); opened != ENGINE_OK)
        return opened;
    Output& output = *object->output;
    Mixer& mixer = output.mixer();
    if (channelIndex != ENGINE_CHANNEL_FREE
        && (channelIndex < 0 || channelIndex >= mixer.channelCount()))
        return ENGINE_ERR_INVALID_ARGUMENT;
    const int slot = channelIndex == ENGINE_CHANNEL_FREE ? freeSlot(mixer) : channelIndex;
    if (slot < 0)
        return ENGINE_ERR_NO_FREE_CHANNEL;

    // Decoded as it plays: only its first moments here, the rest on the output's thread.
    std::unique_ptr<PcmStream> source;
    std::shared_ptr<Voice> voice;
    EngineResult result = ENGINE_OK;
    try {
        result = openStreamOf(*soundObject, source);
        if (result == ENGINE_OK)
            result = output.prepare(std::move(source), sound.id, voice);
    } catch (const std::bad_alloc&) {
        result = ENGINE_ERR_MEMORY;
    }
    if (result != ENGINE_OK)
        return result;

    auto ref = std::make_shared<ChannelRef>();
    ref->system = system;
    ref->slot = slot;
    ref->sound = sound;
    std::uint64_t& handle = output.slotHandles()[static_cast<std::size_t>(slot)];
    retireHandle(handle);
    handle = issueHandle(std::move(ref));
    // What played there before is freed here, after the lock is let go.
    if (auto old = mixer.install(slot, std::move(voice)))
        old->cancel();
    channel->id = handle;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_System_Update(EngineSystem system)
try {
    const auto started = std::chrono::steady_clock::now();
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (object->maxChannels == 0)
        return ENGINE_ERR_NOT_INITIALISED;
    if (!object->output)
        return ENGINE_OK;
    // Sounds are converted on the output's own preparing thread: nothing to do here.
    object->output->addUpdateNs(elapsedNs(started));
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Channel_SetVolume(EngineChannel channel, float volume)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    found.output().mixer().setVolume(found.ref.slot, volume);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Channel_GetCurrentSound(EngineChannel channel, EngineSound* sound)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    if (!sound)
        return ENGINE_ERR_INVALID_ARGUMENT;
    *sound = found.ref.sound;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_Channel_GetPosition(
    EngineChannel channel, std::uint32_t* position, std::uint32_t unit)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    if (!position || (unit != ENGINE_UNIT_MS && unit != ENGINE_UNIT_PCMBYTES))
        return ENGINE_ERR_INVALID_ARGUMENT;
    const Mixer& mixer = found.output().mixer();
    const int slot = found.ref.slot;
    const Voice& voice = *mixer.voice(slot);
    const std::uint64_t frames = voice.sourceFrames();
    const std::uint32_t rate = voice.sourceRate();
    const std::uint64_t bytes = frames * voice.sourceFrameBytes();
    // Read `finished` first: once it is set, every frame has been played.
    const bool ended = mixer.finished(slot);
    const std::uint64_t played = mixer.played(slot);
    std::uint64_t value;
    if (ended) {
        value = unit == ENGINE_UNIT_MS ? framesToMs(frames, rate) : bytes;
    } else {
        // Device frames back to source frames; the resampler's output runs a little longer
        // or shorter than the source, and only the end may report the full length.
        const std::uint64_t source
            = std::min(played * rate / static_cast<std::uint64_t>(mixer.deviceRate()), frames);
        const std::uint64_t full = unit == ENGINE_UNIT_MS ? framesToMs(frames, rate) : bytes;
        value = unit == ENGINE_UNIT_MS ? source * 1000 / rate : source * voice.sourceFrameBytes();
        if (full > 0 && value >= full)
            value = full - 1;
    }
    *position = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_System_GetCPUUsage(
    EngineSystem system, float* dsp, float* stream, float* update, float* total)
try {
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!dsp || !stream || !update || !total)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (!object->output) {
        *dsp = *stream = *update = *total = 0.0f;
        return ENGINE_OK;
    }
    // The output's whole work: mixing, and decoding the playing sounds ahead of it.
    float ahead = 0.0f;
    object->output->takeOwnerFigures(ahead, *stream, *update);
    *dsp = object->output->mixer().mixingPercent() + ahead;
    *total = *dsp + *stream + *update;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult FMOD_System_Close(EngineSystem system)
try {
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    closeOutput(*object);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

void EngineTesting_UseManualOutput(bool on, int deviceRate)
{
    setOutputChoice({on, deviceRate});
}

int EngineTesting_OutputOpens()
{
    return outputOpenCount();
}

EngineResult EngineTesting_Render(EngineSystem system, float* out, int frames)
{
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (const EngineResult opened = ensureOutput(*object); opened != ENGINE_OK)
        return opened;
    return object->output->backend().render(out, frames);
}
