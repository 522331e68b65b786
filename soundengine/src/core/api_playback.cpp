// Playback operations of the public interface. Placeholder until the output lands:
// the system initialises without a device and refuses to play.
#include "core/objects.h"
#include "soundengine/testing.h"

using namespace cve;

namespace cve {
void closeOutput(SystemObject& system)
{
    system.initialised = false;
}
void stopChannelsPlaying(SystemObject&, const PcmData*) { }
} // namespace cve

EngineResult FMOD_System_Init(EngineSystem system, int maxChannels, std::uint32_t flags, void*)
{
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (maxChannels < 1 || maxChannels > 4096 || flags != 0)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (object->initialised)
        return ENGINE_ERR_ALREADY_INITIALISED;
    object->initialised = true;
    object->maxChannels = maxChannels;
    return ENGINE_OK;
}

EngineResult FMOD_System_PlaySound(EngineSystem system, int, EngineSound, bool, EngineChannel*)
{
    return systemTable().get(system.id) ? ENGINE_ERR_OUTPUT : ENGINE_ERR_INVALID_HANDLE;
}

EngineResult FMOD_System_Update(EngineSystem system)
{
    return systemTable().get(system.id) ? ENGINE_OK : ENGINE_ERR_INVALID_HANDLE;
}

EngineResult FMOD_Channel_SetVolume(EngineChannel, float)
{
    return ENGINE_ERR_INVALID_HANDLE;
}
EngineResult FMOD_Channel_GetCurrentSound(EngineChannel, EngineSound*)
{
    return ENGINE_ERR_INVALID_HANDLE;
}
EngineResult FMOD_Channel_GetPosition(EngineChannel, std::uint32_t*, std::uint32_t)
{
    return ENGINE_ERR_INVALID_HANDLE;
}

EngineResult FMOD_System_GetCPUUsage(
    EngineSystem system, float* dsp, float* stream, float* update, float* total)
{
    if (!systemTable().get(system.id))
        return ENGINE_ERR_INVALID_HANDLE;
    if (!dsp || !stream || !update || !total)
        return ENGINE_ERR_INVALID_ARGUMENT;
    *dsp = *stream = *update = *total = 0.0f;
    return ENGINE_OK;
}

EngineResult FMOD_System_Close(EngineSystem system)
{
    auto object = systemTable().get(system.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    closeOutput(*object);
    return ENGINE_OK;
}

void EngineTesting_UseManualOutput(bool, int) { }
EngineResult EngineTesting_Render(EngineSystem, float*, int)
{
    return ENGINE_ERR_OUTPUT;
}
