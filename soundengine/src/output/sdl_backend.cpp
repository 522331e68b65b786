// The default audio device through SDL2, in callback mode: stereo float at the device's own
// rate. SDL finds PipeWire, PulseAudio or ALSA (or its dummy driver, which runs in real time).
//
// SDL2 is loaded when the first system opens its output, not linked: programs that only read
// and decode banks never load it or the fifty libraries that come with it.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "output/output.h"
#include "soundengine/run_time_library.h"

namespace cve {

namespace {

// SDL's subsystem setup is not thread-safe; systems on different threads share this.
std::mutex& sdlMutex()
{
    static std::mutex mutex;
    return mutex;
}

/// The SDL functions the backend calls, looked up in the loaded library.
struct SdlApi {
    decltype(&::SDL_SetHint) setHint = nullptr;
    decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&::SDL_GetDefaultAudioInfo) getDefaultAudioInfo = nullptr;
    decltype(&::SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) closeAudioDevice = nullptr;
};

/// The library, loaded once and kept for the rest of the run; null when it cannot be.
const SdlApi* sdl()
{
    static const SdlApi* api
        = loadRunTimeLibrary<SdlApi>("libSDL2-2.0.so.0", [](void* library, SdlApi& loaded) {
              return lookUp(library, "SDL_SetHint", loaded.setHint)
                  && lookUp(library, "SDL_InitSubSystem", loaded.initSubSystem)
                  && lookUp(library, "SDL_QuitSubSystem", loaded.quitSubSystem)
                  && lookUp(library, "SDL_GetDefaultAudioInfo", loaded.getDefaultAudioInfo)
                  && lookUp(library, "SDL_OpenAudioDevice", loaded.openAudioDevice)
                  && lookUp(library, "SDL_PauseAudioDevice", loaded.pauseAudioDevice)
                  && lookUp(library, "SDL_CloseAudioDevice", loaded.closeAudioDevice);
          });
    return api;
}

constexpr int kFallbackRate = 48000;
constexpr Uint16 kBufferFrames = 1024;

int preferredRate(const SdlApi& api)
{
    SDL_AudioSpec spec{};
    if (api.getDefaultAudioInfo(nullptr, &spec, 0) == 0 && spec.freq >= 8000 && spec.freq <= 384000)
        return spec.freq;
    return kFallbackRate;
}

class SdlBackend final : public Backend {
public:
    ~SdlBackend() override
    {
        std::lock_guard lock(sdlMutex());
        if (device_ != 0)
            api_->closeAudioDevice(device_); // waits for a running callback to return
        if (subsystemUp_)
            api_->quitSubSystem(SDL_INIT_AUDIO);
    }

    explicit SdlBackend(const SdlApi& api)
        : api_(&api)
    {
    }

    bool open()
    {
        std::lock_guard lock(sdlMutex());
        // The program's own handling of SIGINT and SIGTERM stays in force.
        api_->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (api_->initSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        subsystemUp_ = true;
        SDL_AudioSpec want{};
        want.freq = preferredRate(*api_);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kBufferFrames;
        want.callback = &SdlBackend::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = api_->openAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0)
            return false;
        rate_ = have.freq;
        return true;
    }

    int deviceRate() const override { return rate_; }

    void start(Mixer& mixer) override
    {
        mixer_.store(&mixer, std::memory_order_release);
        api_->pauseAudioDevice(device_, 0);
    }

    EngineResult render(float*, int) override { return ENGINE_ERR_INVALID_ARGUMENT; }

private:
    static void callback(void* userdata, Uint8* stream, int bytes)
    {
        auto* self = static_cast<SdlBackend*>(userdata);
        const auto now = std::chrono::steady_clock::now();
        const std::int64_t wallNs = self->lastCallback_ == std::chrono::steady_clock::time_point{}
            ? 0
            : std::chrono::duration_cast<std::chrono::nanoseconds>(now - self->lastCallback_)
                  .count();
        self->lastCallback_ = now;
        Mixer* mixer = self->mixer_.load(std::memory_order_acquire);
        const int frames = bytes / static_cast<int>(2 * sizeof(float));
        if (!mixer) {
            std::memset(stream, 0, static_cast<std::size_t>(bytes));
            return;
        }
        mixer->mix(reinterpret_cast<float*>(stream), frames, wallNs);
    }

    const SdlApi* api_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystemUp_ = false;
    int rate_ = kFallbackRate;
    std::atomic<Mixer*> mixer_{nullptr};
    std::chrono::steady_clock::time_point lastCallback_{}; // output thread only
};

} // namespace

std::unique_ptr<Backend> openSdlBackend()
{
    const SdlApi* api = sdl();
    if (!api)
        return nullptr;
    auto backend = std::make_unique<SdlBackend>(*api);
    if (!backend->open())
        return nullptr;
    return backend;
}

} // namespace cve
