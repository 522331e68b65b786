// The first 12 bytes are what the engine reports (channels, bits, frequency as a float's
// bits); the rest is PCM. A format the writer accepts must give a header whose fields agree
// with each other; one it refuses must leave no file behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "export/WavWriter.h"

namespace {

std::uint32_t U32At(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16)
        | (std::uint32_t{p[3]} << 24);
}

void RemoveFolder();

const std::string& Folder()
{
    static const std::string folder = [] {
        std::string path = std::filesystem::temp_directory_path()
            / ("corvane-fuzz-wav-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    // Registered once the name exists, so it runs before the name is destroyed.
    static const bool removedAtExit = std::atexit(RemoveFolder) == 0;
    (void)removedAtExit;
    return folder;
}

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 12)
        return 0;
    const auto channels = static_cast<int>(U32At(bytes));
    const auto bits = static_cast<int>(U32At(bytes + 4));
    float frequency = 0;
    const std::uint32_t raw = U32At(bytes + 8);
    std::memcpy(&frequency, &raw, sizeof frequency);

    const corvane::WavFormat format = corvane::WavFormat::FromEngine(channels, bits, frequency);
    const bool accepted = format.Inconsistency().empty();
    if (accepted) {
        unsigned char header[corvane::WAV_HEADER_SIZE];
        corvane::EncodeWavHeader(format, 36, 0, header);
        const std::uint32_t rate = U32At(header + 24);
        const std::uint32_t byteRate = U32At(header + 28);
        const unsigned blockAlign = header[32] | (header[33] << 8);
        const unsigned channelField = header[22] | (header[23] << 8);
        const unsigned bitsField = header[34] | (header[35] << 8);
        if (channelField == 0 || rate == 0 || blockAlign != channelField * bitsField / 8
            || std::uint64_t{byteRate} != std::uint64_t{blockAlign} * rate)
            std::abort();
    }
    // Writing the file now and then covers the writer itself; a refused format leaves
    // nothing behind.
    if ((bytes[0] & 0x0F) == 0) {
        const std::string path = Folder() + "/out.wav";
        try {
            corvane::WriteWavFile(path, channels, bits, frequency, bytes + 12, size - 12);
            if (!accepted)
                std::abort();
        } catch (const corvane::WavFileError&) {
            if (accepted)
                std::abort(); // the folder is there and writable
        }
        if (!std::filesystem::is_empty(Folder()) && !std::filesystem::exists(path))
            std::abort(); // a temporary file was left behind
        std::filesystem::remove(path);
    }
    return 0;
}
