// The hand-driven backend: no device and no thread. Each render() is one device buffer,
// so tests can check volume, mixing, resampling and the end of a sound sample by sample.
#include "output/output.h"

namespace cve {

namespace {

class ManualBackend final : public Backend {
public:
    explicit ManualBackend(int rate)
        : rate_(rate)
    {
    }

    int deviceRate() const override { return rate_; }
    void start(Mixer& mixer) override { mixer_ = &mixer; }

    EngineResult render(float* out, int frames) override
    {
        if (!out || frames < 0)
            return ENGINE_ERR_INVALID_ARGUMENT;
        // No thread converts ahead here: the voices are advanced as far as this buffer needs.
        mixer_->advanceVoices(frames);
        // The buffer stands for its own duration: the CPU figure reads as a share of real time.
        mixer_->mix(out, frames, std::int64_t{frames} * 1'000'000'000 / rate_);
        return ENGINE_OK;
    }

private:
    int rate_;
    Mixer* mixer_ = nullptr;
};

} // namespace

std::unique_ptr<Backend> makeManualBackend(int deviceRate)
{
    if (deviceRate < 1000 || deviceRate > 768000)
        return nullptr;
    return std::make_unique<ManualBackend>(deviceRate);
}

} // namespace cve
