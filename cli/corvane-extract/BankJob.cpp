#include "BankJob.h"

#include "Interrupt.h"
#include "TextFormat.h"

#include "export/NameText.h"
#include "export/OutputPath.h"
#include "export/SubSoundWav.h"
#include "export/WavWriter.h"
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

// The bank sound, released on every way out.
class OpenBank {
public:
    OpenBank(EngineSystem system, const std::string& path)
        : refusal_(NotARegularFile(path))
    {
        if (!refusal_.empty()) {
            result_ = ENGINE_ERR_FILE_NOT_FOUND;
            return;
        }
        result_
            = FMOD_System_CreateSound(system, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &sound_);
        if (result_ == ENGINE_OK) {
            result_ = FMOD_Sound_GetNumSubSounds(sound_, &count_);
        }
    }
    ~OpenBank()
    {
        if (sound_.id != 0) {
            FMOD_Sound_Release(sound_);
        }
    }
    OpenBank(const OpenBank&) = delete;
    OpenBank& operator=(const OpenBank&) = delete;

    EngineResult Result() const { return result_; }
    /// Why the bank could not be opened.
    std::string FailureText() const
    {
        return refusal_.empty() ? EngineResultText(result_) : refusal_;
    }
    EngineSound Sound() const { return sound_; }
    int Count() const { return count_; }

private:
    std::string refusal_;
    EngineSound sound_;
    EngineResult result_ = ENGINE_OK;
    int count_ = 0;
};

std::string FailureLine(const std::string& bank, const std::string& text)
{
    return TsvField(bank) + "\t" + TsvField(text) + "\n";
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

// A name that is not UTF-8 is shown read as Windows-1252; JSON also gives its bytes.
std::string RawNameField(const std::string& name)
{
    if (IsValidUtf8(name)) {
        return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : name) {
        hex.push_back(kHex[c >> 4]);
        hex.push_back(kHex[c & 0xF]);
    }
    return ",\"name_hex\":\"" + hex + "\"";
}

std::string ListLine(const std::string& bank, int index, const EngineSubSoundInfo& info, bool json)
{
    if (json) {
        return "{\"bank\":" + JsonString(bank) + ",\"index\":" + std::to_string(index)
            + ",\"name\":" + JsonString(NameAsUtf8(info.name)) + RawNameField(info.name)
            + ",\"codec\":" + JsonString(info.codec) + ",\"channels\":"
            + std::to_string(info.channels) + ",\"rate\":" + std::to_string(info.rate)
            + ",\"frames\":" + std::to_string(info.frames) + ",\"length_ms\":"
            + std::to_string(info.lengthMs) + ",\"container\":" + JsonString(info.container)
            + ",\"bank_offset\":" + std::to_string(info.bankOffset)
            + (info.hasLoop ? ",\"loop_start\":" + std::to_string(info.loopStart)
                        + ",\"loop_end\":" + std::to_string(info.loopEnd)
                            : std::string())
            + (info.damage[0] != '\0' ? ",\"damaged\":" + JsonString(info.damage) : "") + "}\n";
    }
    return TsvField(bank) + "\t" + std::to_string(index) + "\t" + TsvField(NameAsUtf8(info.name))
        + "\t" + TsvField(info.codec) + "\t" + std::to_string(info.channels) + "\t"
        + std::to_string(info.rate) + "\t" + std::to_string(info.frames) + "\t"
        + std::to_string(info.lengthMs)
        + (info.damage[0] != '\0' ? "\tdamaged: " + TsvField(info.damage) : "") + "\n";
}

std::string ListFailure(const std::string& bank, int index, const std::string& text, bool json)
{
    if (json) {
        std::string line = "{\"bank\":" + JsonString(bank);
        if (index >= 0) {
            line += ",\"index\":" + std::to_string(index);
        }
        return line + ",\"error\":" + JsonString(text) + "}\n";
    }
    return FailureLine(
        bank, index >= 0 ? "sub-sound " + std::to_string(index) + ": " + text : text);
}

// The sub-sounds asked for: the one of --index, every one for --all (and for --list
// without --index), otherwise sub-sound 0.
std::vector<int> WantedIndexes(const Options& options, int count)
{
    std::vector<int> wanted;
    if (options.index) {
        wanted.push_back(*options.index);
    } else if (options.all || options.mode == Options::Mode::List) {
        for (int i = 0; i < count; ++i) {
            wanted.push_back(i);
        }
    } else {
        wanted.push_back(0);
    }
    return wanted;
}

// In a folder walk, a file that holds no bank is not one of the banks asked for.
bool PassedOver(const BankEntry& bank, EngineResult result)
{
    return bank.walked && (result == ENGINE_ERR_FORMAT || result == ENGINE_ERR_NO_BANK);
}

// A loop reaching past what a damaged sub-sound's data holds is left out.
std::optional<WavLoop> LoopOf(EngineSound bank, int index, const Options& options)
{
    EngineSubSoundInfo info{};
    if (!options.loops || Engine_Sound_GetSubSoundInfo(bank, index, &info) != ENGINE_OK
        || !info.hasLoop || info.loopEnd > 0xFFFFFFFFull || info.loopEnd >= info.dataFrames) {
        return std::nullopt;
    }
    return WavLoop{
        static_cast<std::uint32_t>(info.loopStart), static_cast<std::uint32_t>(info.loopEnd)};
}

} // namespace

std::string BankOutputFolder(const BankEntry& bank, const Options& options)
{
    if (!options.byBank) {
        return options.outputDir;
    }
    return (std::filesystem::path(options.outputDir) / bank.relative).string();
}

void OrderedNamer::Name(
    std::size_t ordinal, const std::string& outputDir, std::vector<PlannedFile>& files)
{
    std::unique_lock lock(mutex_);
    turnChanged_.wait(lock, [&] { return turn_ == ordinal; });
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
        f.fileName = claims_[outputDir].Claim(f.name, f.index);
    }
    ++turn_;
    turnChanged_.notify_all();
}

BankOutcome ListBank(EngineSystem system, const BankEntry& entry, const Options& options)
{
    BankOutcome outcome;
    const std::string& bank = entry.path;
    if (!entry.error.empty()) {
        outcome.lines = ListFailure(bank, -1, entry.error, options.json);
        outcome.failed = true;
        return outcome;
    }
    const OpenBank open(system, bank);
    if (PassedOver(entry, open.Result())) {
        return outcome;
    }
    if (open.Result() != ENGINE_OK) {
        outcome.lines = ListFailure(bank, -1, open.FailureText(), options.json);
        outcome.failed = true;
        return outcome;
    }
    for (int index : WantedIndexes(options, open.Count())) {
        EngineSubSoundInfo info{};
        const EngineResult r = Engine_Sound_GetSubSoundInfo(open.Sound(), index, &info);
        if (r != ENGINE_OK) {
            outcome.lines += ListFailure(bank, index, EngineResultText(r), options.json);
            outcome.failed = true;
            continue;
        }
        outcome.lines += ListLine(bank, index, info, options.json);
        outcome.failed = outcome.failed || info.damage[0] != '\0';
    }
    return outcome;
}

BankOutcome ExtractBank(EngineSystem system, std::size_t ordinal, const BankEntry& entry,
    const Options& options, OrderedNamer& namer)
{
    BankOutcome outcome;
    const std::string& bank = entry.path;
    const std::string folder = BankOutputFolder(entry, options);
    std::vector<PlannedFile> files;
    if (!entry.error.empty()) {
        namer.Name(ordinal, folder, files);
        outcome.lines = FailureLine(bank, entry.error);
        outcome.failed = true;
        return outcome;
    }
    const OpenBank open(system, bank);
    if (open.Result() != ENGINE_OK) {
        namer.Name(ordinal, folder, files);
        if (!PassedOver(entry, open.Result())) {
            outcome.lines = FailureLine(bank, open.FailureText());
            outcome.failed = true;
        }
        return outcome;
    }
    // Names come from the headers, so every bank is named before any is decoded.
    for (int index : WantedIndexes(options, open.Count())) {
        PlannedFile f;
        f.index = index;
        EngineSubSoundInfo info{};
        const EngineResult r = Engine_Sound_GetSubSoundInfo(open.Sound(), index, &info);
        if (r == ENGINE_OK) {
            f.name = NameAsUtf8(info.name);
            f.damage = info.damage;
        } else {
            f.error = EngineResultText(r);
        }
        files.push_back(std::move(f));
    }
    namer.Name(ordinal, folder, files);
    std::error_code folderError;
    if (options.byBank) {
        std::filesystem::create_directories(folder, folderError);
    }

    const bool tagIndex = options.all;
    for (const PlannedFile& f : files) {
        if (InterruptSignal() != 0) {
            break;
        }
        std::string error = f.error;
        if (error.empty() && folderError) {
            error = "cannot make the folder \"" + folder + "\": " + folderError.message();
        }
        if (error.empty()) {
            EngineSound sub;
            EngineResult r = FMOD_Sound_GetSubSound(open.Sound(), f.index, &sub);
            if (InterruptSignal() != 0) {
                break; // decoded, but no file is started any more
            }
            try {
                if (r == ENGINE_OK) {
                    r = WriteSubSoundWav(sub, *OutputPathInFolder(folder, f.fileName),
                        LoopOf(open.Sound(), f.index, options));
                }
                if (r != ENGINE_OK) {
                    error = EngineFailure(r, open.Sound(), f.index);
                }
            } catch (const WavFileError& e) {
                error = e.what();
            }
        }
        if (error.empty()) {
            const std::string written = options.byBank
                ? (std::filesystem::path(entry.relative) / f.fileName).string()
                : f.fileName;
            outcome.lines += TsvField(bank) + "\t" + TsvField(written) + "\tSaved";
            if (!f.damage.empty()) {
                // Written as far as the data goes; the run still reports the damage.
                outcome.lines += "\t" + TsvField("damaged: " + f.damage);
                outcome.failed = true;
            }
            outcome.lines += "\n";
            ++outcome.saved;
        } else {
            outcome.lines += FailureLine(
                bank, tagIndex ? "sub-sound " + std::to_string(f.index) + ": " + error : error);
            outcome.failed = true;
        }
    }
    return outcome;
}

} // namespace corvane::cli
