#include "Rebuild.h"

#include "TextFormat.h"

#include "export/BankRebuild.h"
#include "export/NameClaims.h"
#include "export/NameText.h"
#include "export/OutputPath.h"
#include "export/StoredStreamFile.h"
#include "export/SubSoundExport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace corvane::cli {

namespace {

/// The endings --replace-from also looks for after a sub-sound's name (or in place of its
/// own), besides the names extraction gives.
constexpr const char* kAudioExtensions[] = {".wav", ".flac", ".ogg", ".mp3"};

using Planned = PreparedReplacement;

/// A refusal: its line is printed and the run ends with nothing written.
struct Refusal {
    std::string text;
};

std::string Seconds(std::uint64_t frames, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
    return text;
}

/// Reads `file` for sub-sound `index` of `bank` (or takes its audio, already read), in the
/// format the sub-sound needs.
Planned Prepare(EngineSound bank, int count, int index, const std::string& file,
    AudioFileContents* read = nullptr)
{
    try {
        return PrepareReplacement(bank, count, index, file, read);
    } catch (const RebuildRefusal& e) {
        throw Refusal{e.what()};
    }
}

/// The sub-sound's PCM as float, to tell whether a file holds something else.
std::vector<float> Decoded(EngineSound bank, int index)
{
    std::vector<float> out;
    EngineStream stream{};
    if (Engine_Sound_OpenStream(bank, index, &stream) != ENGINE_OK) {
        return out;
    }
    int channels = 0;
    int bits = 0;
    int rate = 0;
    std::uint64_t frames = 0;
    Engine_Stream_GetFormat(stream, &channels, &bits, &rate, &frames);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    const std::size_t width = static_cast<std::size_t>(bits) / 8;
    for (;;) {
        std::uint32_t got = 0;
        if (Engine_Stream_Read(
                stream, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got)
                != ENGINE_OK
            || got == 0) {
            break;
        }
        for (std::size_t at = 0; at + width <= got; at += width) {
            std::int32_t v = 0;
            for (std::size_t b = 0; b < width; ++b) {
                v |= static_cast<std::int32_t>(buffer[at + b]) << (8 * b);
            }
            if (width == 1) {
                out.push_back(static_cast<float>(v - 128) / 128.0f);
            } else {
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << (32 - 8 * width));
                out.push_back(static_cast<float>(v / 2147483648.0));
            }
        }
    }
    Engine_Stream_Release(stream);
    return out;
}

/// The same sound: every sample equal, but for one step of float rounding (32-bit integer
/// PCM read as float by two different routes).
bool SameSound(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float larger = std::max(std::fabs(a[i]), std::fabs(b[i]));
        if (std::fabs(a[i] - b[i]) > std::nextafter(larger, 2.0f) - larger) {
            return false;
        }
    }
    return true;
}

/// The names extraction gives the sub-sounds of a bank in each format (--format wav, flac,
/// original), each made unique within its format as extraction makes them.
class ExtractedNames {
public:
    explicit ExtractedNames(EngineSound bank)
        : bank_(bank)
    {
    }

    /// Sub-sound `index` (asked in order) in each format, the names as extraction writes
    /// them first, then the sub-sound's name as it is or with another audio extension.
    std::vector<std::string> For(int index, const std::string& name)
    {
        std::vector<std::string> out;
        if (!IsPlainFileName(name)) {
            return out; // extraction writes nothing for it
        }
        EngineStoredFormat stored{};
        Engine_Sound_GetStoredFormat(bank_, index, &stored);
        const ExportFormat formats[]
            = {ExportFormat::Wav, ExportFormat::Flac, ExportFormat::Original};
        for (std::size_t f = 0; f < std::size(formats); ++f) {
            const FileKind kind = FileKindFor(formats[f], stored.kind);
            out.push_back(claims_[f].Claim(NameWithExtension(name, kind), index));
        }
        out.push_back(name);
        const std::string stem = std::filesystem::path(name).stem().string();
        for (const char* ext : kAudioExtensions) {
            out.push_back(name + ext);
            out.push_back(stem + ext);
        }
        return out;
    }

private:
    EngineSound bank_;
    NameClaims claims_[3];
};

/// The file of `folder` that stands for one of `names`, or "".
std::string FileFor(
    const std::map<std::string, std::string>& files, const std::vector<std::string>& names)
{
    for (const std::string& c : names) {
        if (const auto it = files.find(c); it != files.end()) {
            return it->second;
        }
    }
    return {};
}

/// An Ogg, MP3 or MP2 file as extraction writes it from the stored stream: compared as
/// the bank stores it, not decoded.
bool IsStoredStreamFile(const std::string& file)
{
    std::string ext = std::filesystem::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ogg" || ext == ".mp3" || ext == ".mp2";
}

std::vector<Planned> FromFolder(EngineSound bank, int count, const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            files.emplace(entry.path().filename().string(), entry.path().string());
        }
    }
    if (ec) {
        throw Refusal{"cannot read the folder \"" + folder + "\": " + ec.message()};
    }
    ExtractedNames names(bank);
    std::vector<Planned> planned;
    std::set<std::string> taken;
    for (int i = 0; i < count; ++i) {
        EngineSubSoundInfo info{};
        Engine_Sound_GetSubSoundInfo(bank, i, &info);
        const std::string file = FileFor(files, names.For(i, NameAsUtf8(info.name)));
        // A file stands for one sub-sound: the first whose names it has.
        if (file.empty() || !taken.insert(file).second) {
            continue;
        }
        if (IsStoredStreamFile(file) && FileHoldsStoredStream(bank, i, file)) {
            continue;
        }
        // Compared as extraction wrote it, at the sub-sound's own rate and channels, before
        // any conversion to what the encoder needs.
        AudioFileContents audio;
        try {
            audio = ReadAudioFile(file, kMostReplacementFrames);
        } catch (const AudioFileError& e) {
            throw Refusal{e.what()};
        }
        if (audio.rate == info.rate && audio.channels == info.channels
            && SameSound(audio.pcm, Decoded(bank, i))) {
            continue;
        }
        planned.push_back(Prepare(bank, count, i, file, &audio));
    }
    return planned;
}

std::string Rebuild(const Options& options, EngineSound bank, const std::string& bankPath)
{
    int count = 0;
    FMOD_Sound_GetNumSubSounds(bank, &count);
    std::vector<Planned> planned;
    for (const Options::Replacement& r : options.replacements) {
        planned.push_back(Prepare(bank, count, r.index, r.file));
    }
    if (options.replaceFrom) {
        for (Planned& p : FromFolder(bank, count, *options.replaceFrom)) {
            const bool given = std::any_of(planned.begin(), planned.end(),
                [&](const Planned& q) { return q.index == p.index; });
            if (!given) {
                planned.push_back(std::move(p));
            }
        }
    }
    for (std::size_t i = 0; i < planned.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (planned[i].index == planned[j].index) {
                throw Refusal{
                    "sub-sound " + std::to_string(planned[i].index) + " is replaced twice"};
            }
        }
    }
    if (planned.empty()) {
        return FailureLine(bankPath, "nothing to replace: no file differs from the bank");
    }

    const std::string name = std::filesystem::path(bankPath).filename().string();
    const std::optional<std::string> out = OutputPathInFolder(options.outputDir, name);
    if (!out) {
        throw Refusal{"the bank's file name cannot be used in the output folder"};
    }
    if (SameFile(*out, bankPath)) {
        throw Refusal{"the output folder is the bank's own: the new bank would replace it"};
    }

    try {
        // The output folder is made at the first byte, so a refusal leaves nothing behind.
        WriteRebuiltBank(bank, planned, *out, [&] {
            std::error_code ec;
            std::filesystem::create_directories(options.outputDir, ec);
        });
    } catch (const RebuildRefusal& e) {
        throw Refusal{e.what()};
    }

    std::string lines;
    for (const Planned& p : planned) {
        std::string text = "Replaced by " + p.file;
        if (!p.note.empty()) {
            text += " (" + p.note + ")";
        }
        if (p.Longer()) {
            text += "; warning: " + Seconds(p.audio.frames, p.rate) + ", longer than the "
                + Seconds(p.oldFrames, p.rate) + " it replaces (the bank's events may cut it)";
        }
        lines += TsvField(bankPath) + "\t" + TsvField(std::to_string(p.index) + " " + p.name) + "\t"
            + TsvField(text) + "\n";
    }
    return lines + SavedLine(bankPath, name, "", "");
}

} // namespace

int RunRebuild(const Options& options)
{
    const std::string& bankPath = options.banks.front();
    EngineSystem system{};
    FMOD_System_Create(&system);
    EngineSound bank{};
    int status = 1;
    if (const EngineResult r = FMOD_System_CreateSound(system, bankPath.c_str(), 0, nullptr, &bank);
        r != ENGINE_OK) {
        std::fputs(FailureLine(bankPath, EngineResultText(r)).c_str(), stdout);
    } else {
        try {
            const std::string lines = Rebuild(options, bank, bankPath);
            std::fputs(lines.c_str(), stdout);
            status = 0;
        } catch (const Refusal& refusal) {
            std::fputs(FailureLine(bankPath, refusal.text).c_str(), stdout);
        }
    }
    FMOD_System_Release(system);
    return status;
}

} // namespace corvane::cli
