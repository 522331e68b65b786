// Writes PCM as a WAV file with the 44-byte RIFF header (float PCM: the 58-byte header of the
// float format with its fact chunk). No Qt in here.
//
// The file is an AtomicFile: built under a temporary name in the target's folder and renamed
// over the target only when complete, so the target name never holds a half-written file.
#pragma once

#include "export/AtomicFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

/// Size of the RIFF/WAVE header in front of the PCM bytes.
constexpr std::size_t WAV_HEADER_SIZE = 44;

/// The header fields derived from what the engine reports about a sub-sound.
struct WavFormat {
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t sampleRate = 0;
    bool isFloat = false; ///< 32-bit IEEE float samples rather than integers

    /// Keeps the low 16 bits of the channel count and bit depth and truncates the
    /// frequency toward zero (22050.7 Hz gives 22050).
    static WavFormat FromEngine(int channels, int bitsPerSample, float frequency);

    std::uint16_t BlockAlign() const;
    std::uint32_t BytesPerSecond() const;

    /// Why a header with these fields would be inconsistent (no channels, a bit depth other
    /// than 8, 16, 24 or 32, float of other than 32 bits, a rate of 0, a byte rate beyond 32
    /// bits); empty when it is not.
    std::string Inconsistency() const;

    /// Bytes in front of the samples: 44, or 58 for float.
    std::size_t HeaderSize() const;
};

/// Size of the float format's header: RIFF, an 18-byte "fmt " chunk, "fact" and "data".
constexpr std::size_t WAV_FLOAT_HEADER_SIZE = 58;

/// The most PCM bytes a WAV file's 32-bit size fields can describe.
constexpr std::uint64_t WAV_MAX_DATA_SIZE = 0xFFFFFFFFull - 36;

/// The 44 header bytes for `format` with the given values in the two size fields.
void EncodeWavHeader(const WavFormat& format, std::uint32_t riffSize, std::uint32_t dataSize,
    unsigned char (&out)[WAV_HEADER_SIZE]);

/// The header of `format` (HeaderSize() bytes into `out`, room for WAV_FLOAT_HEADER_SIZE):
/// the integer or the float layout.
void EncodeAnyWavHeader(
    const WavFormat& format, std::uint32_t riffSize, std::uint32_t dataSize, unsigned char* out);

/// The payload of a standard sampler ("smpl") chunk holding one forward loop over the
/// frames [loopStart, loopEnd] (end inclusive), for players and samplers that loop.
std::vector<unsigned char> EncodeSamplerChunk(
    std::uint32_t sampleRate, std::uint32_t loopStart, std::uint32_t loopEnd);

/// The errors of AtomicFile under the names the WAV writer's callers know.
using WavFileError = FileError;
using WavCreateError = FileCreateError;
using WavWriteError = FileWriteError;

/// One WAV file being written. Create it (header written), append PCM, then Finish().
/// Destroying it unfinished removes the temporary file and leaves the target untouched.
class WavFileWriter {
public:
    /// Creates the temporary file beside `path` and writes the header with zero sizes.
    /// Throws WavCreateError, also before creating anything when the format's fields are
    /// inconsistent.
    /// With a `folder` descriptor, the file is made in that folder as AtomicFile says.
    WavFileWriter(std::string path, const WavFormat& format, int folder = kCurrentFolder);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    /// Appends PCM bytes as they are. Throws WavWriteError on a short write, or when the
    /// data would outgrow WAV_MAX_DATA_SIZE (the file is removed then).
    void WritePcm(const void* data, std::size_t size);

    /// Appends a chunk after the PCM, once all of it is written (a pad byte first when the
    /// PCM has an odd size). The data chunk's size still counts the PCM only. Throws
    /// WavWriteError.
    void AppendChunk(const char (&id)[5], const std::vector<unsigned char>& payload);

    /// Fills in the size fields from the file's real size, closes the file and moves it
    /// to the target path (replacing a file of that name). Throws WavWriteError.
    void Finish();

    /// Removes the temporary file; the target is not touched. Safe to call twice.
    void Abandon() noexcept;

    const std::string& Path() const { return path_; }

private:
    /// `path`, or a WavCreateError when the format's fields are inconsistent.
    static const std::string& CheckedPath(const std::string& path, const WavFormat& format);

    std::string path_;
    WavFormat format_;
    AtomicFile file_;
    std::uint64_t pcmBytes_ = 0;
    std::uint64_t trailerBytes_ = 0; ///< chunks after the PCM, pad byte included
};

/// Any other file written as the WAV files are (a rebuilt bank): an AtomicFile, under the
/// names its first callers know.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path, int folder = kCurrentFolder)
        : file_(std::move(path), folder)
    {
    }
    void Write(const void* data, std::size_t size) { file_.Write(data, size); }
    void Finish() { file_.Commit(); }
    void Abandon() noexcept { file_.Abandon(); }

private:
    AtomicFile file_;
};

/// RemoveUnfinishedFiles, under the name the command line's interrupt handler knows.
inline void RemoveUnfinishedWavFiles() noexcept
{
    RemoveUnfinishedFiles();
}

/// StopFilesAndRemoveUnfinished, under the name the command line's interrupt handler knows.
inline void StopWavFilesAndRemoveUnfinished() noexcept
{
    StopFilesAndRemoveUnfinished();
}

/// The whole file in one call: header, `size` PCM bytes, sizes, move into place.
void WriteWavFile(const std::string& path, int channels, int bitsPerSample, float frequency,
    const void* pcm, std::size_t size);

} // namespace corvane
