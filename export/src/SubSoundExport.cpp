#include "export/SubSoundExport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <memory>

namespace corvane {

namespace {

bool EndsWithCaseless(std::string_view name, std::string_view ending)
{
    if (name.size() < ending.size()) {
        return false;
    }
    return std::equal(ending.begin(), ending.end(), name.end() - ending.size(),
        [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

// Extensions of audio files that a name from a bank may carry; lower case.
constexpr std::array kAudioExtensions = {".wav", ".wave", ".flac", ".ogg", ".oga", ".mp3", ".mp2",
    ".mpa", ".aif", ".aiff", ".aifc", ".wma", ".m4a", ".aac", ".opus"};

SoundFileFormat FormatOf(int channels, int bits, int rate, std::uint64_t frames,
    const std::string& title, const std::optional<SoundLoop>& loop)
{
    SoundFileFormat format;
    format.channels = channels;
    format.bits = bits;
    format.rate = rate;
    format.frames = frames;
    format.title = title;
    format.loop = loop;
    return format;
}

std::unique_ptr<SoundWriter> OpenWriter(
    FileKind kind, const std::string& path, const SoundFileFormat& format, int folder)
{
    switch (kind) {
    case FileKind::Wav:
    case FileKind::FloatWav:
        return OpenWavWriter(path, format, folder);
    case FileKind::Flac:
        return OpenFlacWriter(path, format, folder);
    case FileKind::Ogg:
        return OpenOggWriter(path, format, folder);
    case FileKind::Mp3:
    case FileKind::Mp2:
        return OpenMpegWriter(path, format, folder);
    }
    return nullptr;
}

// The packets the engine hands out, into the writer; the writer's error is kept for after
// the engine's call, which it must not pass through.
struct PacketPump {
    SoundWriter* writer = nullptr;
    std::exception_ptr error;

    static int Take(void* context, const EngineStoredPacket* packet)
    {
        auto* self = static_cast<PacketPump*>(context);
        try {
            self->writer->WritePacket(
                {static_cast<const std::uint8_t*>(packet->data), packet->size}, packet->blockSize);
            return 0;
        } catch (...) {
            self->error = std::current_exception();
            return 1;
        }
    }
};

EngineResult ExportStored(EngineSound bank, int index, FileKind kind, const std::string& path,
    const std::string& title, const std::optional<SoundLoop>& loop, int folder)
{
    EngineStoredFormat stored{};
    if (const EngineResult r = Engine_Sound_GetStoredFormat(bank, index, &stored); r != ENGINE_OK) {
        return r;
    }
    SoundFileFormat format = FormatOf(stored.channels, 32, stored.rate, stored.frames, title,
        kind == FileKind::Mp3 || kind == FileKind::Mp2 ? std::nullopt : loop);
    format.isFloat = kind == FileKind::FloatWav;
    const std::unique_ptr<SoundWriter> writer = OpenWriter(kind, path, format, folder);
    PacketPump pump{writer.get(), nullptr};
    const EngineResult r = Engine_Sound_ReadStored(bank, index, &PacketPump::Take, &pump);
    if (pump.error) {
        std::rethrow_exception(pump.error);
    }
    if (r != ENGINE_OK) {
        return r; // the writer removes its temporary file
    }
    writer->Finish();
    return ENGINE_OK;
}

} // namespace

std::optional<ExportFormat> ParseExportFormat(std::string_view word)
{
    if (word == "wav") {
        return ExportFormat::Wav;
    }
    if (word == "flac") {
        return ExportFormat::Flac;
    }
    if (word == "original") {
        return ExportFormat::Original;
    }
    return std::nullopt;
}

FileKind FileKindFor(ExportFormat format, int storedKind)
{
    switch (format) {
    case ExportFormat::Wav:
        return FileKind::Wav;
    case ExportFormat::Flac:
        return FileKind::Flac;
    case ExportFormat::Original:
        break;
    }
    switch (storedKind) {
    case ENGINE_STORED_PCM_FLOAT:
        return FileKind::FloatWav;
    case ENGINE_STORED_VORBIS:
        return FileKind::Ogg;
    case ENGINE_STORED_MPEG_LAYER3:
        return FileKind::Mp3;
    case ENGINE_STORED_MPEG_LAYER2:
        return FileKind::Mp2;
    default:
        return FileKind::Wav;
    }
}

const char* ExtensionOf(FileKind kind)
{
    switch (kind) {
    case FileKind::Flac:
        return ".flac";
    case FileKind::Ogg:
        return ".ogg";
    case FileKind::Mp3:
        return ".mp3";
    case FileKind::Mp2:
        return ".mp2";
    case FileKind::Wav:
    case FileKind::FloatWav:
        break;
    }
    return ".wav";
}

const char* KindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Wav:
        return "WAV";
    case FileKind::FloatWav:
        return "float WAV";
    case FileKind::Flac:
        return "FLAC";
    case FileKind::Ogg:
        return "Ogg Vorbis";
    case FileKind::Mp3:
        return "MP3";
    case FileKind::Mp2:
        return "MP2";
    }
    return "WAV";
}

std::string NameWithExtension(std::string_view name, FileKind kind)
{
    const std::string_view extension = ExtensionOf(kind);
    if (EndsWithCaseless(name, extension)) {
        return std::string(name);
    }
    if (kind != FileKind::Wav && kind != FileKind::FloatWav) {
        for (const std::string_view known : kAudioExtensions) {
            // Never the whole name: ".mp3" alone stays a name of its own.
            if (name.size() > known.size() && EndsWithCaseless(name, known)) {
                name.remove_suffix(known.size());
                break;
            }
        }
    }
    // The extension must not make a name the file system takes too long for one it would
    // take without: the end of the stem goes, never inside a UTF-8 character.
    constexpr std::size_t kLongestName = 255;
    if (name.size() + extension.size() > kLongestName) {
        std::size_t keep = kLongestName - extension.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        name = name.substr(0, keep);
    }
    return std::string(name) + std::string(extension);
}

EngineResult WriteStream(EngineStream stream, SoundWriter& writer)
{
    int channels = 0;
    int bits = 0;
    int rate = 0;
    std::uint64_t frames = 0;
    std::uint32_t readSize = 0;
    if (auto r = Engine_Stream_GetFormat(stream, &channels, &bits, &rate, &frames);
        r != ENGINE_OK || (r = Engine_Stream_GetReadSize(stream, &readSize)) != ENGINE_OK) {
        return r;
    }
    // One buffer for the file, no larger than the engine finds worth reading at once nor
    // than the whole sound, and freed with it: the next file's decoder takes its memory.
    // Each worker of the command line holds one at a time. Left uninitialised: a short
    // sound touches only the pages it fills.
    constexpr std::uint64_t kLeast = 4096; // more than a frame of any channel count
    const std::uint64_t whole = frames * static_cast<std::uint64_t>(channels) * (bits / 8);
    // A writer that takes less at a time (FLAC's encoder a block) is given no more.
    const std::uint64_t most = writer.PieceBytes() == 0
        ? readSize
        : std::min<std::uint64_t>(readSize, writer.PieceBytes());
    const auto size = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(whole, kLeast, std::max<std::uint64_t>(most, kLeast)));
    const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[size]);
    for (;;) {
        std::uint32_t got = 0;
        if (const auto r = Engine_Stream_Read(stream, piece.get(), size, &got); r != ENGINE_OK) {
            return r; // the writer removes its temporary file
        }
        if (got == 0) {
            break;
        }
        writer.Write({piece.get(), got});
    }
    writer.Finish();
    return ENGINE_OK;
}

EngineResult ExportSubSound(EngineSound bank, int index, FileKind kind, const std::string& path,
    const std::string& title, const std::optional<SoundLoop>& loop, int folder)
{
    if (kind != FileKind::Wav && kind != FileKind::Flac) {
        return ExportStored(bank, index, kind, path, title, loop, folder);
    }
    EngineStream stream;
    EngineResult r = Engine_Sound_OpenStream(bank, index, &stream);
    if (r != ENGINE_OK) {
        return r;
    }
    struct Release {
        EngineStream s;
        ~Release() { Engine_Stream_Release(s); }
    } release{stream};
    int channels = 0;
    int bits = 0;
    int rate = 0;
    std::uint64_t frames = 0;
    if (r = Engine_Stream_GetFormat(stream, &channels, &bits, &rate, &frames); r != ENGINE_OK) {
        return r;
    }
    const std::unique_ptr<SoundWriter> writer
        = OpenWriter(kind, path, FormatOf(channels, bits, rate, frames, title, loop), folder);
    return WriteStream(stream, *writer);
}

} // namespace corvane
