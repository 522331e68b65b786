#include "export/SaveWorkers.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "export/NameClaims.h"
#include "export/NameText.h"
#include "export/OutputPath.h"
#include "export/SoundWriter.h"

namespace corvane {

namespace {

std::function<void(std::size_t)>& BeforeWrite()
{
    static std::function<void(std::size_t)> hook;
    return hook;
}

/// One worker's bank on the worker's own system: the bank of the last item it took, opened
/// again only when an item of another bank comes.
class WorkerBank {
public:
    explicit WorkerBank(EngineSystem system)
        : system_(system)
    {
    }
    ~WorkerBank() { Close(); }
    WorkerBank(const WorkerBank&) = delete;
    WorkerBank& operator=(const WorkerBank&) = delete;
    WorkerBank(WorkerBank&& other) noexcept
        : system_(other.system_)
        , path_(std::move(other.path_))
        , sound_(std::exchange(other.sound_, EngineSound{}))
        , result_(other.result_)
    {
    }

    /// The bank at `path`, opened when it is not yet; ENGINE_OK or why it does not open.
    EngineResult Open(const std::string& path)
    {
        if (sound_.id != 0 && path == path_)
            return ENGINE_OK;
        Close();
        path_ = path;
        result_
            = FMOD_System_CreateSound(system_, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &sound_);
        if (result_ != ENGINE_OK)
            sound_ = {};
        return result_;
    }
    EngineSound Sound() const { return sound_; }

    void Close()
    {
        if (sound_.id != 0)
            FMOD_Sound_Release(sound_);
        sound_ = {};
    }

private:
    EngineSystem system_;
    std::string path_;
    EngineSound sound_{};
    EngineResult result_ = ENGINE_OK;
};

/// What the check found that the claim and the write need, beside the outcome.
struct Planned {
    FileKind kind = FileKind::Wav;
    std::string named; ///< the file name before it is claimed
    std::string title; ///< the sub-sound's name as UTF-8
    std::string output; ///< the path, once claimed
    bool looked = false; ///< checked at all: not when the save stopped before
};

void Check(WorkerBank& bank, const SaveItem& item, const std::string& folder, ExportFormat format,
    SaveOutcome& outcome, Planned& plan)
{
    plan.looked = true;
    outcome.opened = bank.Open(item.path);
    if (outcome.opened != ENGINE_OK)
        return;
    // Opening the stream checks the sub-sound as fetching it does and counts the frames its
    // data holds, which the bank keeps, so the header's facts and the damage cost no more.
    EngineStream stream{};
    outcome.checked = Engine_Sound_OpenStream(bank.Sound(), item.index, &stream);
    if (outcome.checked != ENGINE_OK)
        return;
    Engine_Stream_Release(stream);
    EngineSubSoundInfo info{};
    outcome.described = Engine_Sound_GetSubSoundInfo(bank.Sound(), item.index, &info);
    if (outcome.described != ENGINE_OK)
        return;
    outcome.storedName.assign(info.name, strnlen(info.name, sizeof info.name));
    outcome.damage.assign(info.damage, strnlen(info.damage, sizeof info.damage));
    try {
        plan.title = NameAsUtf8(outcome.storedName);
        // WAV keeps the design's name as it is; the other formats name their extension.
        const bool wav = format == ExportFormat::Wav;
        plan.kind = wav ? FileKind::Wav : SaveKindOf(bank.Sound(), item.index, format);
        plan.named = wav ? plan.title : NameWithExtension(plan.title, plan.kind);
        OutputPathOrThrow(folder, plan.named);
    } catch (const std::exception& failure) {
        outcome.error = failure.what();
    }
}

bool Checked(const SaveOutcome& outcome)
{
    return outcome.opened == ENGINE_OK && outcome.checked == ENGINE_OK
        && outcome.described == ENGINE_OK && outcome.error.empty();
}

/// Thrown through the writing of a file when the save has been stopped meanwhile.
struct Stopped { };

/// Hands each piece to `file` until the save is stopped; then throws Stopped, so that the
/// file is left unfinished and nothing appears under its name.
class StoppableWriter : public SoundWriter {
public:
    StoppableWriter(SoundWriter& file, const std::atomic<bool>& stop)
        : file_(file)
        , stop_(stop)
    {
    }
    void Write(std::span<const std::uint8_t> bytes) override
    {
        if (stop_.load(std::memory_order_acquire))
            throw Stopped{};
        file_.Write(bytes);
    }
    void Finish() override { file_.Finish(); }

private:
    SoundWriter& file_;
    const std::atomic<bool>& stop_;
};

/// Writes the file; false when the save was stopped before it was complete.
bool Write(WorkerBank& bank, const SaveItem& item, const Planned& plan,
    const std::atomic<bool>& stop, SaveOutcome& outcome)
{
    outcome.written = bank.Open(item.path);
    if (outcome.written != ENGINE_OK)
        return true;
    try {
        if (plan.kind != FileKind::Wav && plan.kind != FileKind::Flac) {
            // A stream as stored is copied, which takes a moment even for a long sound.
            if (stop.load(std::memory_order_acquire))
                return false;
            outcome.written = ExportSubSound(
                bank.Sound(), item.index, plan.kind, plan.output, plan.title, std::nullopt);
            return true;
        }
        // Decoded PCM, the long part of a long sound, through a writer that a stop ends.
        EngineStream stream{};
        outcome.written = Engine_Sound_OpenStream(bank.Sound(), item.index, &stream);
        if (outcome.written != ENGINE_OK)
            return true;
        struct Release {
            EngineStream stream;
            ~Release() { Engine_Stream_Release(stream); }
        } release{stream};
        SoundFileFormat format;
        outcome.written = Engine_Stream_GetFormat(
            stream, &format.channels, &format.bits, &format.rate, &format.frames);
        if (outcome.written != ENGINE_OK)
            return true;
        // A WAV carries no title; a FLAC file is titled as the command line titles it.
        if (plan.kind == FileKind::Flac)
            format.title = plan.title;
        const std::unique_ptr<SoundWriter> file = plan.kind == FileKind::Flac
            ? OpenFlacWriter(plan.output, format)
            : OpenWavWriter(plan.output, format);
        StoppableWriter writer(*file, stop);
        outcome.written = WriteStream(stream, writer);
    } catch (const Stopped&) {
        return false;
    } catch (const std::exception& failure) {
        outcome.error = failure.what();
    }
    return true;
}

} // namespace

unsigned SaveWorkerCount(std::size_t items)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(items, 1, cores));
}

void ShareOut(unsigned workers, std::size_t count, const std::atomic<bool>& stop,
    const std::function<void(unsigned worker, std::size_t item)>& work)
{
    std::atomic<std::size_t> next{0};
    const auto run = [&](unsigned worker) {
        while (!stop.load(std::memory_order_acquire)) {
            const std::size_t item = next.fetch_add(1, std::memory_order_relaxed);
            if (item >= count)
                return;
            work(worker, item);
        }
    };
    if (workers <= 1) {
        run(0);
        return;
    }
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned worker = 0; worker < workers; ++worker)
        threads.emplace_back(run, worker);
}

std::vector<SaveOutcome> SaveShared(const std::vector<SaveItem>& items, const std::string& folder,
    ExportFormat format, NameClaims& claims, std::vector<EngineSystem> systems,
    const std::atomic<bool>& stop, std::atomic<std::size_t>& finished)
{
    // The systems are released on every way out, after the banks they opened.
    struct ReleaseSystems {
        const std::vector<EngineSystem>& systems;
        ~ReleaseSystems()
        {
            for (const EngineSystem system : systems)
                FMOD_System_Release(system);
        }
    } release{systems};
    std::vector<SaveOutcome> outcomes(items.size());
    std::vector<Planned> plans(items.size());
    if (systems.empty())
        return outcomes;
    {
        std::vector<WorkerBank> banks;
        banks.reserve(systems.size());
        for (const EngineSystem system : systems)
            banks.emplace_back(system);
        const auto workers = static_cast<unsigned>(banks.size());
        // A worker's bank is used by that worker's thread alone, in one step after the other.
        ShareOut(workers, items.size(), stop, [&](unsigned worker, std::size_t i) {
            try {
                Check(banks[worker], items[i], folder, format, outcomes[i], plans[i]);
            } catch (
                const std::exception& failure) { // no memory for a name: nothing leaves a worker
                outcomes[i].error = failure.what();
            }
        });

        // The names in the items' order, on this thread: the one-after-another save's rule.
        std::vector<std::size_t> toWrite;
        // A failure the check found is told even when the save stopped meanwhile.
        for (std::size_t i = 0; i < items.size(); ++i) {
            SaveOutcome& outcome = outcomes[i];
            Planned& plan = plans[i];
            if (!plan.looked)
                continue;
            if (!Checked(outcome)) {
                outcome.stage = SaveOutcome::Stage::Failed;
                finished.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            if (stop.load(std::memory_order_acquire))
                continue;
            try {
                outcome.fileName = claims.Claim(plan.named, items[i].index);
                plan.output = OutputPathOrThrow(folder, outcome.fileName);
                toWrite.push_back(i);
            } catch (const std::exception& failure) {
                outcome.error = failure.what();
                outcome.stage = SaveOutcome::Stage::Failed;
                finished.fetch_add(1, std::memory_order_relaxed);
            }
        }

        const std::function<void(std::size_t)>& hook = BeforeWrite();
        ShareOut(workers, toWrite.size(), stop, [&](unsigned worker, std::size_t k) {
            const std::size_t i = toWrite[k];
            if (hook)
                hook(i);
            SaveOutcome& outcome = outcomes[i];
            try {
                if (!Write(banks[worker], items[i], plans[i], stop, outcome))
                    return; // stopped in the middle: NotDone, and no file
            } catch (const std::exception& failure) {
                outcome.error = failure.what();
            }
            outcome.stage = outcome.written == ENGINE_OK && outcome.error.empty()
                ? SaveOutcome::Stage::Written
                : SaveOutcome::Stage::Failed;
            finished.fetch_add(1, std::memory_order_release);
        });
    }
    return outcomes;
}

FileKind SaveKindOf(EngineSound bank, int index, ExportFormat format)
{
    int stored = ENGINE_STORED_DECODED;
    EngineStoredFormat storedFormat{};
    if (format == ExportFormat::Original
        && Engine_Sound_GetStoredFormat(bank, index, &storedFormat) == ENGINE_OK)
        stored = storedFormat.kind;
    return FileKindFor(format, stored);
}

void SetBeforeWriteForTesting(std::function<void(std::size_t item)> hook)
{
    BeforeWrite() = std::move(hook);
}

} // namespace corvane
