#include "output/output.h"

#include "output/samplerate_library.h"

#include <algorithm>
#include <chrono>

namespace cve {

namespace {

// Decoded and converted on the owner thread before a voice starts: enough to cover the
// preparing thread's first turn, little enough to start at once.
constexpr std::uint64_t kHeadMs = 100;
// Source frames per voice per turn of the preparing thread.
constexpr std::uint64_t kTurnFrames = 16384;
// How long the preparing thread rests when every ring is full.
constexpr auto kRest = std::chrono::milliseconds(20);

std::atomic<bool> gManual{false};
std::atomic<int> gManualRate{48000};
std::atomic<int> gOpens{0};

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
        added_ = true;
    }
    wake_.notify_one();
}

void Preparer::run()
{
    std::vector<std::shared_ptr<Voice>> turn;
    for (;;) {
        bool progressed = false;
        {
            std::unique_lock lock(mutex_);
            if (!resting_)
                wake_.wait(lock, [this] { return stopping_ || !voices_.empty(); });
            else
                wake_.wait_for(lock, kRest, [this] { return stopping_ || added_; });
            if (stopping_)
                return;
            added_ = false;
            turn = voices_;
        }
        const std::int64_t start = nowNs();
        for (const auto& voice : turn) {
            if (voice->cancelled())
                continue;
            const std::uint64_t before = voice->ready();
            voice->advance(kTurnFrames);
            progressed = progressed || voice->ready() != before || voice->complete();
        }
        busyNs_.fetch_add(nowNs() - start, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            std::erase_if(voices_,
                [](const std::shared_ptr<Voice>& v) { return v->cancelled() || v->complete(); });
            // Every ring full: wait for the device to play some of them.
            resting_ = !progressed && !voices_.empty();
        }
        // The last reference to a cancelled voice may be this one: freed here, off the
        // output thread.
        turn.clear();
    }
}

int outputOpenCount()
{
    return gOpens.load();
}

EngineResult Output::open(int channelCount, OutputChoice choice, std::unique_ptr<Output>& out)
{
    gOpens.fetch_add(1);
    // The rate converter comes with the output; a voice that needs it and cannot have it
    // is refused when it is made.
    samplerate();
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

EngineResult Output::prepare(std::unique_ptr<PcmStream> source, std::uint64_t sound,
    std::shared_ptr<Voice>& out, const VoicePlan& plan)
{
    const std::int64_t start = nowNs();
    const std::uint64_t head = source ? std::uint64_t{source->rate()} * kHeadMs / 1000 : 0;
    std::shared_ptr<Voice> voice;
    EngineResult result
        = Voice::create(std::move(source), mixer_->deviceRate(), sound, voice, plan);
    if (result == ENGINE_OK) {
        const bool whole = plan.start == 0 && voice->advance(std::max<std::uint64_t>(head, 1));
        if (!whole && preparer_)
            preparer_->add(voice);
        out = std::move(voice);
    }
    prepareNs_ += nowNs() - start;
    return result;
}

void Output::takeOwnerFigures(float& ahead, float& stream, float& update)
{
    const std::int64_t now = nowNs();
    ahead = percentOf(preparer_ ? preparer_->takeBusyNs() : 0, now - windowStartNs_);
    stream = percentOf(prepareNs_, now - windowStartNs_);
    update = percentOf(updateNs_, now - windowStartNs_);
    prepareNs_ = updateNs_ = 0;
    windowStartNs_ = now;
}

} // namespace cve
