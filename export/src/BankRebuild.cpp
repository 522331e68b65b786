/*
 * Turns files chosen to replace sub-sounds of an engine bank into audio in the format the engine
 * asks for, and writes the rebuilt bank through an AtomicFile. PrepareReplacement checks the
 * index, gets the required rate and channel count, then reads and converts the audio.
 * WriteRebuiltBank hands the samples to Engine_Sound_Rebuild, which streams the bank's bytes to
 * Sink::Write. Each failure reaches the caller as RebuildRefusal.
 */
#include "export/BankRebuild.h"

#include "export/AtomicFile.h"
#include "export/NameText.h"

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace corvane {

namespace {

/// Where the engine's bytes go: the file is made at the first of them.
struct Sink {
    // Both are references to WriteRebuiltBank's arguments, so a Sink must not outlive that call.
    const std::string& path;
    const std::function<void()>& beforeFirstByte;
    std::optional<AtomicFile> file;
    std::string error;

    void Open()
    {
        if (beforeFirstByte)
            beforeFirstByte();
        file.emplace(path);
    }

    // The engine's write callback returns 0 on success and 1 on a file error. The error's text is
    // kept for the refusal thrown after the engine gives up.
    static int Write(void* user, const void* bytes, std::uint64_t size)
    {
        auto* sink = static_cast<Sink*>(user);
        try {
            if (!sink->file)
                sink->Open();
            sink->file->Write(bytes, static_cast<std::size_t>(size));
            return 0;
        } catch (const FileError& e) {
            sink->error = e.what();
            return 1;
        }
    }
};

} // namespace

PreparedReplacement PrepareReplacement(
    EngineSound bank, int count, int index, const std::string& file, AudioFileContents* read)
{
    if (index < 0 || index >= count) {
        throw RebuildRefusal("there is no sub-sound " + std::to_string(index) + ": the bank holds "
            + std::to_string(count));
    }
    EngineSubSoundInfo info{};
    Engine_Sound_GetSubSoundInfo(bank, index, &info);
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    char note[256] = {};
    if (const EngineResult r
        = Engine_Sound_GetReplaceFormat(bank, index, &rate, &channels, note, sizeof note);
        r != ENGINE_OK) {
        throw RebuildRefusal("sub-sound " + std::to_string(index) + ": "
            + (note[0] ? std::string(note) : EngineResultText(r)));
    }
    PreparedReplacement p;
    p.index = index;
    p.name = NameAsUtf8(info.name);
    p.file = file;
    p.oldFrames = info.frames;
    p.rate = static_cast<int>(rate);
    try {
        // A read the caller already made is moved out of, so the caller's contents go to this
        // replacement.
        p.audio = read ? std::move(*read) : ReadAudioFile(file, kMostReplacementFrames);
        p.note = ConvertAudio(p.audio, static_cast<int>(rate), static_cast<int>(channels));
    } catch (const AudioFileError& e) {
        throw RebuildRefusal(e.what());
    }
    // The engine's own note follows the conversion note, separated by "; ".
    if (note[0])
        p.note += (p.note.empty() ? "" : "; ") + std::string(note);
    return p;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa { };
    struct stat sb { };
    // Two paths name the same file when both exist and share device and inode; if either path is
    // missing, the answer is false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

void WriteRebuiltBank(EngineSound bank, const std::vector<PreparedReplacement>& replacements,
    const std::string& path, const std::function<void()>& beforeFirstByte)
{
    std::vector<EngineReplacement> given;
    given.reserve(replacements.size());
    for (const PreparedReplacement& p : replacements) {
        // The engine gets pointers into each replacement's samples, so replacements must stay
        // alive and unchanged until the rebuild returns.
        given.push_back({p.index, ENGINE_REPLACE_PCM_FLOAT, p.audio.pcm.data(),
            p.audio.pcm.size() * sizeof(float), p.audio.frames});
    }
    Sink sink{path, beforeFirstByte, std::nullopt, {}};
    char reason[512] = {};
    const EngineResult result = Engine_Sound_Rebuild(bank, given.data(),
        static_cast<int>(given.size()), &Sink::Write, &sink, reason, sizeof reason);
    if (result != ENGINE_OK) {
        if (sink.file)
            sink.file->Abandon();
        // The file's own error comes first, then the engine's reason, then the text for its result
        // code. Abandoning removes any temporary file already begun.
        throw RebuildRefusal(!sink.error.empty()
                ? sink.error
                : (reason[0] ? std::string(reason) : std::string(EngineResultText(result))));
    }
    try {
        // An engine that wrote no bytes still gets a target, an empty one, made here.
        if (!sink.file)
            sink.Open();
        sink.file->Commit();
    } catch (const FileError& e) {
        throw RebuildRefusal(e.what());
    }
}

} // namespace corvane
