// The default audio device through SDL2, in callback mode: stereo float at the device's own
// rate. SDL finds PipeWire, PulseAudio or ALSA (or its dummy driver, which runs in real time).
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "output/output.h"

namespace cve {

namespace {

// SDL's subsystem setup is not thread-safe; systems on different threads share this.
std::mutex& sdlMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr int kFallbackRate = 48000;
constexpr Uint16 kBufferFrames = 1024;

int preferredRate()
{
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(nullptr, &spec, 0) == 0 && spec.freq >= 8000 && spec.freq <= 384000)
        return spec.freq;
    return kFallbackRate;
}

class SdlBackend final : public Backend {
public:
    ~SdlBackend() override
    {
        std::lock_guard lock(sdlMutex());
        if (device_ != 0)
            SDL_CloseAudioDevice(device_); // waits for a running callback to return
        if (subsystemUp_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open()
    {
        std::lock_guard lock(sdlMutex());
        // SDL would otherwise install its own SIGINT and SIGTERM handlers, which only queue a
        // quit event that no one here reads: the program could then not be ended that way.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        subsystemUp_ = true;
        SDL_AudioSpec want{};
        want.freq = preferredRate();
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kBufferFrames;
        want.callback = &SdlBackend::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0)
            return false;
        rate_ = have.freq;
        return true;
    }

    int deviceRate() const override { return rate_; }

    void start(Mixer& mixer) override
    {
        mixer_.store(&mixer, std::memory_order_release);
        SDL_PauseAudioDevice(device_, 0);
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
            SDL_memset(stream, 0, static_cast<std::size_t>(bytes));
            return;
        }
        mixer->mix(reinterpret_cast<float*>(stream), frames, wallNs);
    }

    SDL_AudioDeviceID device_ = 0;
    bool subsystemUp_ = false;
    int rate_ = kFallbackRate;
    std::atomic<Mixer*> mixer_{nullptr};
    std::chrono::steady_clock::time_point lastCallback_{}; // output thread only
};

} // namespace

std::unique_ptr<Backend> openSdlBackend()
{
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->open())
        return nullptr;
    return backend;
}

} // namespace cve
