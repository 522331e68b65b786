// Playback operations of the public interface: opening the output (at the first sound
// played, not at FMOD_System_Init), starting channels and reading back what they played.
//
// Channel handles come from one table across all systems: each names a system and a mixer
// slot. When a slot is reused, or its sound released, or the system closed, the handle is
// taken out of the table, so the old value is refused (ENGINE_ERR_INVALID_HANDLE) from then on.
// A channel whose sound has ended keeps its handle and reports position = length.
// Seeking and looping put a new voice on the channel's slot (Mixer::replace), which reaches
// the audio thread through the mixer's triple buffer like any other; the handle stays.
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

/// The loop a channel of `sound` repeats: the stored one, cut to the length, else the whole
/// sound; none for an empty sound.
VoicePlan loopOf(const SoundObject& sound)
{
    const SubSoundInfo& info = sound.info;
    VoicePlan plan;
    plan.loopEnd = info.frames;
    if (info.hasLoop && info.loopStart < info.frames) {
        plan.loopStart = info.loopStart;
        plan.loopEnd = std::min(info.loopEnd, info.frames - 1) + 1;
    }
    if (plan.loopStart >= plan.loopEnd)
        plan.loopStart = plan.loopEnd = 0;
    return plan;
}

/// Puts a new voice of the channel's sound on its slot, from source frame `frame` on,
/// repeating its loop when `loop` (and it has one). Volume and pause stay.
EngineResult restartChannel(const Channel& channel, std::uint64_t frame, bool loop)
{
    auto sound = soundTable().get(channel.ref.sound.id);
    if (!sound)
        return ENGINE_ERR_INVALID_HANDLE;
    VoicePlan plan = loopOf(*sound);
    plan.loop = loop && plan.loopStart < plan.loopEnd;
    plan.start = frame;
    std::shared_ptr<Voice> voice;
    EngineResult result = ENGINE_OK;
    try {
        std::unique_ptr<PcmStream> source;
        result = openStreamOf(*sound, source);
        if (result == ENGINE_OK)
            result = channel.output().prepare(std::move(source), channel.ref.sound.id, voice, plan);
    } catch (const std::bad_alloc&) {
        result = ENGINE_ERR_MEMORY;
    }
    if (result != ENGINE_OK)
        return result;
    // What played there before is freed here, after the audio thread has let go of it.
    if (auto old = channel.output().mixer().replace(channel.ref.slot, std::move(voice)))
        old->cancel();
    return ENGINE_OK;
}

bool knownUnit(std::uint32_t unit)
{
    return unit == ENGINE_UNIT_MS || unit == ENGINE_UNIT_PCM || unit == ENGINE_UNIT_PCMBYTES;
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
    if (!channel || soundObject->system.id != system.id)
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
    if (auto old = mixer.install(slot, std::move(voice), paused))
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
    if (!position || !knownUnit(unit))
        return ENGINE_ERR_INVALID_ARGUMENT;
    const Mixer& mixer = found.output().mixer();
    const int slot = found.ref.slot;
    const Voice& voice = *mixer.voice(slot);
    const std::uint64_t frames = voice.sourceFrames();
    const std::uint32_t rate = voice.sourceRate();
    const auto inUnit = [&](std::uint64_t frame) -> std::uint64_t {
        if (unit == ENGINE_UNIT_MS)
            return frame == frames ? framesToMs(frames, rate) : frame * 1000 / rate;
        return unit == ENGINE_UNIT_PCM ? frame : frame * voice.sourceFrameBytes();
    };
    // Read `finished` first: once it is set, every frame has been played.
    const bool ended = mixer.finished(slot);
    const std::uint64_t played = mixer.played(slot);
    const std::uint64_t full = inUnit(frames);
    std::uint64_t value = full;
    if (!ended) {
        // Device frames back to source frames (wrapped into a loop); the resampler's output
        // runs a little longer or shorter than the source, and only the end may report the
        // full length.
        value = inUnit(voice.sourcePosition(played));
        if (full > 0 && value >= full)
            value = full - 1;
    }
    *position = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Channel_SetPosition(
    EngineChannel channel, std::uint32_t position, std::uint32_t unit)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    if (!knownUnit(unit))
        return ENGINE_ERR_INVALID_ARGUMENT;
    const Voice& voice = *found.output().mixer().voice(found.ref.slot);
    const std::uint64_t frames = voice.sourceFrames();
    std::uint64_t frame = position;
    if (unit == ENGINE_UNIT_MS) {
        // The length in milliseconds is rounded down: it stands for the end itself.
        const std::uint32_t lengthMs = framesToMs(frames, voice.sourceRate());
        frame = position == lengthMs ? frames
            : position > lengthMs    ? frames + 1
                                     : std::uint64_t{position} * voice.sourceRate() / 1000;
    } else if (unit == ENGINE_UNIT_PCMBYTES) {
        frame = position / voice.sourceFrameBytes();
    }
    if (frame > frames)
        return ENGINE_ERR_POSITION;
    return restartChannel(found, frame, voice.plan().loop);
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Channel_SetPaused(EngineChannel channel, int paused)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    found.output().mixer().setPaused(found.ref.slot, paused != 0);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Channel_GetPaused(EngineChannel channel, int* paused)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    if (!paused)
        return ENGINE_ERR_INVALID_ARGUMENT;
    *paused = found.output().mixer().paused(found.ref.slot) ? 1 : 0;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Channel_SetLoop(EngineChannel channel, int loop)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    const Mixer& mixer = found.output().mixer();
    const Voice& voice = *mixer.voice(found.ref.slot);
    if (voice.plan().loop == (loop != 0))
        return ENGINE_OK;
    // On from the frame heard now, with the loop taken up or left.
    const std::uint64_t frame = mixer.finished(found.ref.slot)
        ? voice.sourceFrames()
        : voice.sourcePosition(mixer.played(found.ref.slot));
    return restartChannel(found, frame, loop != 0);
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Channel_GetLoop(
    EngineChannel channel, int* loop, std::uint64_t* loopStart, std::uint64_t* loopEnd)
try {
    Channel found;
    if (const EngineResult result = findChannel(channel, found); result != ENGINE_OK)
        return result;
    if (!loop || !loopStart || !loopEnd)
        return ENGINE_ERR_INVALID_ARGUMENT;
    auto sound = soundTable().get(found.ref.sound.id);
    if (!sound)
        return ENGINE_ERR_INVALID_HANDLE;
    const VoicePlan plan = loopOf(*sound);
    *loop = found.output().mixer().voice(found.ref.slot)->plan().loop ? 1 : 0;
    *loopStart = plan.loopStart;
    *loopEnd = plan.loopEnd > 0 ? plan.loopEnd - 1 : 0;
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
