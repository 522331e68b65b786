#include "output/output.h"

#include <algorithm>
#include <chrono>

namespace cve {

namespace {

// Converted on the owner thread before a voice starts: enough to cover the preparing
// thread's first turn.
constexpr std::uint64_t kHeadMs = 250;
// Source frames per voice per turn of the preparing thread.
constexpr std::uint64_t kTurnFrames = 16384;

std::atomic<bool> gManual{false};
std::atomic<int> gManualRate{48000};

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float percentOf(std::int64_t part, std::int64_t whole)
{
    return whole > 0
        ? static_cast<float>(100.0 * static_cast<double>(part) / static_cast<double>(whole))
        : 0.0f;
}

} // namespace

OutputChoice outputChoice()
{
    return {gManual.load(), gManualRate.load()};
}

void setOutputChoice(OutputChoice choice)
{
    gManualRate.store(choice.deviceRate);
    gManual.store(choice.manual);
}

Preparer::Preparer()
    : thread_([this] { run(); })
{
}

Preparer::~Preparer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Preparer::add(std::shared_ptr<Voice> voice)
{
    {
        std::lock_guard lock(mutex_);
        voices_.push_back(std::move(voice));
    }
    wake_.notify_one();
}

void Preparer::run()
{
    std::vector<std::shared_ptr<Voice>> turn;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !voices_.empty(); });
            if (stopping_)
                return;
            turn = voices_;
        }
        const std::int64_t start = nowNs();
        for (const auto& voice : turn) {
            if (!voice->cancelled())
                voice->advance(kTurnFrames);
        }
        busyNs_.fetch_add(nowNs() - start, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            std::erase_if(voices_,
                [](const std::shared_ptr<Voice>& v) { return v->cancelled() || v->complete(); });
        }
        // The last reference to a cancelled voice may be this one: freed here, off the
        // output thread.
        turn.clear();
    }
}

EngineResult Output::open(int channelCount, std::unique_ptr<Output>& out)
{
    const OutputChoice choice = outputChoice();
    std::unique_ptr<Backend> backend
        = choice.manual ? makeManualBackend(choice.deviceRate) : openSdlBackend();
    if (!backend)
        return ENGINE_ERR_OUTPUT;
    std::unique_ptr<Output> output(new Output);
    output->mixer_ = std::make_unique<Mixer>(channelCount, backend->deviceRate());
    if (!choice.manual)
        output->preparer_ = std::make_unique<Preparer>();
    output->slotHandles_.assign(static_cast<std::size_t>(channelCount), 0);
    output->windowStartNs_ = nowNs();
    backend->start(*output->mixer_);
    output->backend_ = std::move(backend);
    out = std::move(output);
    return ENGINE_OK;
}

Output::~Output()
{
    // The device first: nothing may pull from the mixer while it goes away.
    backend_.reset();
    preparer_.reset();
    mixer_.reset();
}

EngineResult Output::prepare(std::shared_ptr<const PcmData> pcm, std::shared_ptr<Voice>& out)
{
    const std::int64_t start = nowNs();
    const std::uint64_t head = pcm ? std::uint64_t{pcm->rate} * kHeadMs / 1000 : 0;
    std::shared_ptr<Voice> voice;
    EngineResult result = Voice::create(std::move(pcm), mixer_->deviceRate(), voice);
    if (result == ENGINE_OK) {
        const bool whole
            = voice->advance(preparer_ ? std::max<std::uint64_t>(head, 1) : UINT64_MAX);
        if (!whole)
            preparer_->add(voice);
        out = std::move(voice);
    }
    prepareNs_ += nowNs() - start;
    return result;
}

void Output::takeOwnerFigures(float& stream, float& update)
{
    const std::int64_t now = nowNs();
    const std::int64_t busy = prepareNs_ + (preparer_ ? preparer_->takeBusyNs() : 0);
    stream = percentOf(busy, now - windowStartNs_);
    update = percentOf(updateNs_, now - windowStartNs_);
    prepareNs_ = updateNs_ = 0;
    windowStartNs_ = now;
}

} // namespace cve
