#include "BankJob.h"

#include "BankKeys.h"
#include "Interrupt.h"
#include "TextFormat.h"

#include "export/NameText.h"
#include "export/OutputPath.h"
#include "export/SubSoundWav.h"
#include "export/WavWriter.h"
#include <algorithm>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace corvane::cli {

namespace {

// What a path names when it is there but is no regular file; empty otherwise (the engine
// reports a missing file itself). Such a path is never opened: a FIFO would block.
std::string NotARegularFile(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return {};
    }
    const char* kind = S_ISDIR(info.st_mode) ? "a folder"
        : S_ISFIFO(info.st_mode)             ? "a FIFO"
        : S_ISCHR(info.st_mode)              ? "a character device"
        : S_ISBLK(info.st_mode)              ? "a block device"
        : S_ISSOCK(info.st_mode)             ? "a socket"
                                             : "something other than a file";
    return std::string("Not a regular file but ") + kind + ", so nothing is read from it";
}

// The engine's text; for a format the engine does not decode, also which codec it is, and
// for a damaged sub-sound, what is wrong with it.
std::string EngineFailure(EngineResult result, EngineSound bank, int index)
{
    std::string text = EngineResultText(result);
    EngineSubSoundInfo info{};
    if (Engine_Sound_GetSubSoundInfo(bank, index, &info) != ENGINE_OK) {
        return text;
    }
    if (info.damage[0] != '\0') {
        text += " (damaged: " + std::string(info.damage) + ")";
    } else if (result == ENGINE_ERR_FORMAT && info.codec[0] != '\0') {
        text += " (codec " + std::string(info.codec) + ")";
    }
    return text;
}

// The sub-sounds asked for: the one of --index, every one for --all (and for --list
// without --index), otherwise sub-sound 0.
struct WantedRange {
    int first = 0;
    std::size_t count = 0;
};

WantedRange WantedIndexes(const Options& options, int count)
{
    if (options.index) {
        return {*options.index, 1};
    }
    if (options.all || options.mode == Options::Mode::List) {
        return {0, static_cast<std::size_t>(std::max(count, 0))};
    }
    return {0, 1};
}

// In a folder walk, a file that holds no bank is not one of the banks asked for.
bool PassedOver(const BankEntry& bank, EngineResult result)
{
    return bank.walked && (result == ENGINE_ERR_FORMAT || result == ENGINE_ERR_NO_BANK);
}

// A loop reaching past what a damaged sub-sound's data holds is left out.
std::optional<SoundLoop> LoopOf(const EngineSubSoundInfo& info, bool loops)
{
    if (!loops || !info.hasLoop || info.loopEnd >= info.dataFrames) {
        return std::nullopt;
    }
    return SoundLoop{info.loopStart, info.loopEnd};
}

// How sub-sound `index` is stored, where original needs to know.
int StoredKindOf(EngineSound bank, int index, ExportFormat format)
{
    EngineStoredFormat stored{};
    if (format != ExportFormat::Original
        || Engine_Sound_GetStoredFormat(bank, index, &stored) != ENGINE_OK) {
        return ENGINE_STORED_DECODED;
    }
    return stored.kind;
}

// What the line says of a written file after "Saved" for the formats --format chooses.
std::string WrittenAs(const PlannedFile& f, ExportFormat format)
{
    if (format == ExportFormat::Wav) {
        return {};
    }
    std::string text = std::string(" as ") + KindName(f.kind);
    if (format == ExportFormat::Original) {
        text += f.stored == ENGINE_STORED_DECODED ? ", decoded" : ", as stored";
    }
    return text;
}

// With --json, a bank that was decrypted says so, and in which mode (never with what key).
std::string EncryptionFields(std::string line, const OpenBank& open, const Options& options)
{
    int cipher = ENGINE_CIPHER_NONE;
    if (!options.json || Engine_Sound_GetCipher(open.Sound(), &cipher) != ENGINE_OK
        || cipher == ENGINE_CIPHER_NONE || line.size() < 2) {
        return line;
    }
    const char* mode = cipher == ENGINE_CIPHER_STANDARD ? "standard" : "alternative";
    line.insert(
        line.size() - 2, std::string(",\"encrypted\":true,\"encryption_mode\":\"") + mode + "\"");
    return line;
}

// What the engine found of the events of sub-sound `index` of an authoring-tool bank.
ListedEvents EventsOf(
    const OpenBank& open, int index, const EngineSubSoundInfo& info, const std::string& eventsDir)
{
    ListedEvents events;
    if (std::strcmp(info.container, "bank") != 0) {
        return events;
    }
    events.shown = true;
    open.UseEventsFolder(eventsDir);
    EngineSubSoundEvents found{};
    if (Engine_Sound_GetSubSoundEvents(open.Sound(), index, &found) != ENGINE_OK) {
        return events;
    }
    events.guid = found.guid;
    events.reason = found.reason;
    events.audioTable = found.state == ENGINE_EVENTS_AUDIO_TABLE;
    for (int n = 0; n < found.count; ++n) {
        char path[1024];
        if (Engine_Sound_GetEventPath(open.Sound(), index, n, path, sizeof path) == ENGINE_OK) {
            events.paths.emplace_back(path);
        }
    }
    return events;
}

// --names event: the file name and sub-folders an event path gives ("event:/VO/Liko/Liko_Voice"
// gives "Liko_Voice.wav" in "VO/Liko"), each part held to the rule of file names; an error
// text for a path that gives none.
std::string NameAfterEvent(const std::string& path, PlannedFile& f)
{
    const std::size_t scheme = path.find(":/");
    const std::string rest = scheme == std::string::npos ? path : path.substr(scheme + 2);
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t slash = std::min(rest.find('/', at), rest.size());
        parts.push_back(NameAsUtf8(rest.substr(at, slash - at)));
        at = slash + 1;
    }
    for (const std::string& part : parts) {
        if (!IsPlainFileName(part)) {
            return "the event path \"" + path + "\" does not give a plain file or folder name";
        }
    }
    f.name = parts.back() + ".wav";
    parts.pop_back();
    f.subFolder.clear();
    for (const std::string& part : parts) {
        f.subFolder += (f.subFolder.empty() ? "" : "/") + part;
    }
    return {};
}

// The folder below the output folder that the sub-folders `sub` of a bank's files go into.
std::string SubFolderRelative(const BankPlan& plan, const std::string& sub)
{
    return plan.relative.empty() ? sub : plan.relative + "/" + sub;
}

} // namespace

void OpenBank::UseEventsFolder(const std::string& folder) const
{
    if (!eventsFolderSet_ && !folder.empty() && result_ == ENGINE_OK) {
        Engine_Sound_SetEventsFolder(sound_, folder.c_str());
    }
    eventsFolderSet_ = true;
}

OpenBank::OpenBank(EngineSystem system, const std::string& path)
    : path_(path)
    , refusal_(NotARegularFile(path))
{
    if (!refusal_.empty()) {
        result_ = ENGINE_ERR_FILE_NOT_FOUND;
        return;
    }
    result_ = FMOD_System_CreateSound(system, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &sound_);
    while ((result_ == ENGINE_ERR_ENCRYPTED || result_ == ENGINE_ERR_WRONG_KEY)
        && AddKeysFor(system, path)) {
        result_
            = FMOD_System_CreateSound(system, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &sound_);
    }
    if (result_ == ENGINE_OK) {
        result_ = FMOD_Sound_GetNumSubSounds(sound_, &count_);
    }
}

OpenBank::~OpenBank()
{
    if (sound_.id != 0) {
        FMOD_Sound_Release(sound_);
    }
}

std::string OpenBank::FailureText() const
{
    return refusal_.empty() ? EngineResultText(result_) : refusal_;
}

const OpenBank& BankCache::Get(const std::string& path)
{
    if (!bank_ || bank_->Path() != path) {
        bank_.reset(); // one bank open at a time
        bank_ = std::make_unique<OpenBank>(system_, path);
    }
    return *bank_;
}

std::string BankOutputFolder(const BankEntry& bank, const Options& options)
{
    if (!options.byBank) {
        return options.outputDir;
    }
    return (std::filesystem::path(options.outputDir) / bank.relative).string();
}

void OrderedNamer::Name(std::size_t ordinal, std::size_t run, bool last,
    const std::string& outputDir, const OutputFolder* folder, std::vector<PlannedFile>& files)
{
    std::unique_lock lock(mutex_);
    turnChanged_.wait(lock, [&] { return turn_ == ordinal && runTurn_ == run; });
    for (PlannedFile& f : files) {
        if (!f.error.empty()) {
            continue;
        }
        if (!IsPlainFileName(f.name)) {
            try {
                OutputPathOrThrow(outputDir, f.name);
            } catch (const WavFileError& e) {
                f.error = e.what();
            }
            continue;
        }
        const std::string named = NameWithExtension(f.name, f.kind);
        if (f.ownFolder) {
            f.fileName = claims_.try_emplace(f.folderIdentity, f.folderFoldsCase)
                             .first->second.Claim(named, f.index);
            continue;
        }
        if (folder == nullptr) {
            f.fileName = named;
            continue;
        }
        f.fileName = claims_.try_emplace(folder->Identity(), folder->FoldsCase())
                         .first->second.Claim(named, f.index);
    }
    if (last) {
        ++turn_;
        runTurn_ = 0;
    } else {
        ++runTurn_;
    }
    turnChanged_.notify_all();
}

BankPlan PlanListing(BankCache& cache, const BankEntry& entry, const Options& options)
{
    BankPlan plan;
    plan.entry = &entry;
    const std::string& bank = entry.path;
    if (!entry.error.empty()) {
        plan.early.lines = ListFailure(bank, -1, entry.error, options.json);
        plan.early.failed = true;
        return plan;
    }
    const OpenBank& open = cache.Get(bank);
    if (PassedOver(entry, open.Result())) {
        return plan;
    }
    if (open.Result() != ENGINE_OK) {
        plan.early.lines = ListFailure(bank, -1, open.FailureText(), options.json);
        plan.early.failed = true;
        return plan;
    }
    const WantedRange wanted = WantedIndexes(options, open.Count());
    plan.firstIndex = wanted.first;
    plan.fileCount = wanted.count;
    return plan;
}

BankOutcome ListRun(BankCache& cache, const BankPlan& plan, std::size_t first, std::size_t count,
    const Options& options)
{
    BankOutcome outcome;
    const std::string& bank = plan.entry->path;
    const OpenBank& open = cache.Get(bank);
    for (std::size_t k = first; k < first + count; ++k) {
        const int index = plan.firstIndex + static_cast<int>(k);
        EngineSubSoundInfo info{};
        const EngineResult r = Engine_Sound_GetSubSoundInfo(open.Sound(), index, &info);
        if (r != ENGINE_OK) {
            outcome.lines += ListFailure(bank, index, EngineResultText(r), options.json);
            outcome.failed = true;
            continue;
        }
        std::optional<FileKind> original;
        if (options.json) {
            original = FileKindFor(
                ExportFormat::Original, StoredKindOf(open.Sound(), index, ExportFormat::Original));
        }
        outcome.lines += EncryptionFields(
            ListLine(bank, index, info, EventsOf(open, index, info, options.eventsDir), original,
                options.json),
            open, options);
        outcome.failed = outcome.failed || info.damage[0] != '\0';
    }
    return outcome;
}

BankPlan PlanBank(BankCache& cache, std::size_t ordinal, const BankEntry& entry,
    const Options& options, OrderedNamer& namer, OutputFolders& folders)
{
    BankPlan plan;
    plan.entry = &entry;
    plan.folder = BankOutputFolder(entry, options);
    plan.format = options.format;
    plan.loops = options.loops;
    const std::string& bank = entry.path;
    std::vector<PlannedFile> none;
    if (!entry.error.empty()) {
        namer.Name(ordinal, 0, true, plan.folder, nullptr, none);
        plan.early.lines = FailureLine(bank, entry.error);
        plan.early.failed = true;
        return plan;
    }
    const OpenBank& open = cache.Get(bank);
    if (open.Result() != ENGINE_OK) {
        namer.Name(ordinal, 0, true, plan.folder, nullptr, none);
        if (!PassedOver(entry, open.Result())) {
            plan.early.lines = FailureLine(bank, open.FailureText());
            plan.early.failed = true;
        }
        return plan;
    }
    const WantedRange wanted = WantedIndexes(options, open.Count());
    plan.firstIndex = wanted.first;
    plan.fileCount = wanted.count;
    plan.eventNames = options.eventNames;
    plan.eventsDir = options.eventsDir;
    plan.folders = &folders;
    plan.relative = options.byBank ? entry.relative : std::string();
    if (plan.fileCount == 0) {
        namer.Name(ordinal, 0, true, plan.folder, nullptr, none);
        return plan;
    }
    plan.out = options.byBank ? folders.Open(entry.relative, plan.folderError) : folders.Root();
    return plan;
}

FileRun NameRun(BankCache& cache, std::size_t ordinal, const BankPlan& plan, std::size_t number,
    std::size_t first, std::size_t count, OrderedNamer& namer)
{
    FileRun run;
    run.number = number;
    // Names come from the headers, so a run is named before any of it is decoded.
    if (InterruptSignal() == 0) {
        const OpenBank& open = cache.Get(plan.entry->path);
        run.files.reserve(count);
        for (std::size_t k = first; k < first + count; ++k) {
            PlannedFile f;
            f.index = plan.firstIndex + static_cast<int>(k);
            EngineSubSoundInfo info{};
            const EngineResult r = Engine_Sound_GetSubSoundInfo(open.Sound(), f.index, &info);
            if (r == ENGINE_OK) {
                f.name = NameAsUtf8(info.name);
                f.damage = info.damage;
                const ListedEvents events = plan.eventNames
                    ? EventsOf(open, f.index, info, plan.eventsDir)
                    : ListedEvents{};
                if (!events.paths.empty()) {
                    f.error = NameAfterEvent(events.paths.front(), f);
                }
                if (f.error.empty() && !f.subFolder.empty() && plan.out && plan.folders) {
                    // Made and opened now, so that names are claimed in the folder itself.
                    const auto sub
                        = plan.folders->Open(SubFolderRelative(plan, f.subFolder), f.error);
                    if (sub) {
                        f.ownFolder = true;
                        f.folderIdentity = sub->Identity();
                        f.folderFoldsCase = sub->FoldsCase();
                    }
                }
                f.stored = StoredKindOf(open.Sound(), f.index, plan.format);
                f.kind = FileKindFor(plan.format, f.stored);
                f.loop = LoopOf(info, plan.loops);
            } else {
                f.error = EngineResultText(r);
            }
            run.files.push_back(std::move(f));
        }
    }
    namer.Name(
        ordinal, number, first + count == plan.fileCount, plan.folder, plan.out.get(), run.files);
    for (PlannedFile& f : run.files) {
        if (f.kind == FileKind::Wav) {
            std::string().swap(f.name); // named now; a WAV carries no title
        }
    }
    run.lines.resize(run.files.size());
    run.written.assign(run.files.size(), 0);
    run.failed.assign(run.files.size(), 0);
    return run;
}

namespace {

// Decodes and writes one planned file: empty, or why it could not be written.
std::string WriteFile(const OpenBank& open, const BankPlan& plan, const PlannedFile& f)
{
    if (!f.error.empty()) {
        return f.error;
    }
    if (!plan.folderError.empty()) {
        return plan.folderError;
    }
    // A sub-folder of --names event is opened again for the write, from the output folder
    // down and without following a link, rather than kept open for every file named.
    std::shared_ptr<const OutputFolder> out = plan.out;
    std::string folder = plan.folder;
    if (f.ownFolder) {
        std::string error;
        out = plan.folders->Open(SubFolderRelative(plan, f.subFolder), error);
        if (!out) {
            return error;
        }
        folder = (std::filesystem::path(plan.folder) / f.subFolder).string();
    }
    std::string error;
    try {
        const EngineResult r = ExportSubSound(open.Sound(), f.index, f.kind,
            *OutputPathInFolder(folder, f.fileName), f.name, f.loop, out->Fd());
        if (r != ENGINE_OK) {
            error = EngineFailure(r, open.Sound(), f.index);
        }
    } catch (const FileError& e) {
        error = e.what();
    }
    return error;
}

} // namespace

void WriteFiles(BankCache& cache, const BankPlan& plan, FileRun& run, std::size_t first,
    std::size_t last, const Options& options)
{
    const BankEntry& entry = *plan.entry;
    const std::string& bank = entry.path;
    const OpenBank& open = cache.Get(bank);
    const bool tagIndex = options.all;
    for (std::size_t i = first; i < last; ++i) {
        if (InterruptSignal() != 0) {
            break;
        }
        const PlannedFile& f = run.files[i];
        const std::string error
            = open.Result() == ENGINE_OK ? WriteFile(open, plan, f) : open.FailureText();
        if (InterruptSignal() != 0 && !error.empty()) {
            break; // cut short by the interrupt: nothing to say for it
        }
        std::string& line = run.lines[i];
        if (error.empty()) {
            const std::filesystem::path named = std::filesystem::path(f.subFolder) / f.fileName;
            const std::string written = options.byBank
                ? (std::filesystem::path(entry.relative) / named).string()
                : named.string();
            line = SavedLine(bank, written, WrittenAs(f, plan.format), f.damage);
            run.written[i] = 1;
            // Written as far as the data goes; the run still reports the damage.
            run.failed[i] = f.damage.empty() ? 0 : 1;
        } else {
            line = FailureLine(
                bank, tagIndex ? "sub-sound " + std::to_string(f.index) + ": " + error : error);
            run.failed[i] = 1;
        }
    }
}

BankOutcome FinishRun(const FileRun& run)
{
    BankOutcome outcome;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        outcome.lines += run.lines[i];
        outcome.failed = outcome.failed || run.failed[i] != 0;
        outcome.saved += run.written[i] != 0 ? 1 : 0;
    }
    return outcome;
}

} // namespace corvane::cli
