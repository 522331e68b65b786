// The output of one initialised system: a mixer and the backend that pulls buffers from it.
// One file per backend: sdl_backend.cpp (the default device, through SDL2 in callback mode)
// and manual_backend.cpp (no thread; a test mixes n frames by hand).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "output/mixer.h"
#include "soundengine/soundengine.h"

namespace cve {

/// Pulls buffers from a mixer. Created stopped; the mixer outlives it.
class Backend {
public:
    virtual ~Backend() = default;
    virtual int deviceRate() const = 0;
    /// Starts pulling from `mixer`.
    virtual void start(Mixer& mixer) = 0;
    /// The hand-driven backend mixes `frames` frames into `out`; the others refuse.
    virtual EngineResult render(float* out, int frames) = 0;
};

/// The default device, stereo float at its own rate; null when none can be opened.
std::unique_ptr<Backend> openSdlBackend();
std::unique_ptr<Backend> makeManualBackend(int deviceRate);

/// Decodes and converts voices ahead of the output thread, a piece of each in turn, keeping
/// each one's ring filled, so that starting a sound of any length costs only its first
/// moments on the owner thread. Real devices only: on the hand-driven output the voices are
/// advanced as each buffer is rendered.
class Preparer {
public:
    Preparer();
    /// Cancels what is left and waits for the thread.
    ~Preparer();
    void add(std::shared_ptr<Voice> voice);
    /// Nanoseconds spent decoding and converting since the previous call.
    std::int64_t takeBusyNs() { return busyNs_.exchange(0, std::memory_order_relaxed); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Voice>> voices_; // guarded by mutex_
    bool stopping_ = false; // guarded by mutex_
    bool added_ = false; // guarded by mutex_: a voice came since the last turn
    bool resting_ = false; // guarded by mutex_: the last turn found every ring full
    std::atomic<std::int64_t> busyNs_{0};
    std::thread thread_;
};

/// What EngineTesting_UseManualOutput set.
struct OutputChoice {
    bool manual;
    int deviceRate;
};
class Output {
public:
    /// Opens the backend `choice` names (the hand-driven one, else the device) and starts it
    /// with `channelCount` silent channels. ENGINE_ERR_OUTPUT when no device can be opened.
    static EngineResult open(int channelCount, OutputChoice choice, std::unique_ptr<Output>& out);
    /// Stops the backend before anything it reads goes away.
    ~Output();

    Mixer& mixer() { return *mixer_; }

    /// Makes a voice of `source` ready to install: its beginning decoded and converted now,
    /// the rest as it plays by the preparing thread (on the hand-driven output, as each
    /// buffer is rendered). `sound` names what it plays. A voice that starts past the
    /// source's first frame converts nothing here: reaching its start may mean decoding
    /// from the beginning, which is the preparing thread's work.
    EngineResult prepare(std::unique_ptr<PcmStream> source, std::uint64_t sound,
        std::shared_ptr<Voice>& out, const VoicePlan& plan = {});
    Backend& backend() { return *backend_; }

    /// Channel handle issued for each slot (0: none); owner thread only.
    std::vector<std::uint64_t>& slotHandles() { return slotHandles_; }

    void addUpdateNs(std::int64_t ns) { updateNs_ += ns; }
    /// Percent of wall time since the previous call (or since opening) spent decoding and
    /// converting voices ahead on the preparing thread, starting them on the owner thread,
    /// and in FMOD_System_Update.
    void takeOwnerFigures(float& ahead, float& stream, float& update);

private:
    Output() = default;

    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<Preparer> preparer_;
    std::unique_ptr<Backend> backend_;
    std::vector<std::uint64_t> slotHandles_;
    std::int64_t prepareNs_ = 0;
    std::int64_t updateNs_ = 0;
    std::int64_t windowStartNs_ = 0;
};

OutputChoice outputChoice();
void setOutputChoice(OutputChoice choice);
/// How many outputs have been opened in this process (tests: a save opens none).
int outputOpenCount();

} // namespace cve
