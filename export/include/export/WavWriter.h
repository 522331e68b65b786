// Writes PCM as a WAV file with the 44-byte RIFF header. No Qt in here.
//
// The file is built under a temporary name in the target's folder and renamed over the
// target only when complete, so the target name never holds a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The descriptor that stands for the current folder (AT_FDCWD): paths are looked up whole.
constexpr int kCurrentFolder = -100;

/// Size of the RIFF/WAVE header in front of the PCM bytes.
constexpr std::size_t WAV_HEADER_SIZE = 44;

/// The header fields derived from what the engine reports about a sub-sound.
struct WavFormat {
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t sampleRate = 0;

    /// Keeps the low 16 bits of the channel count and bit depth and truncates the
    /// frequency toward zero (22050.7 Hz gives 22050).
    static WavFormat FromEngine(int channels, int bitsPerSample, float frequency);

    std::uint16_t BlockAlign() const;
    std::uint32_t BytesPerSecond() const;

    /// Why a header with these fields would be inconsistent (no channels, a bit depth other
    /// than 8, 16, 24 or 32, a rate of 0, a byte rate beyond 32 bits); empty when it is not.
    std::string Inconsistency() const;
};

/// The most PCM bytes a WAV file's 32-bit size fields can describe.
constexpr std::uint64_t WAV_MAX_DATA_SIZE = 0xFFFFFFFFull - 36;

/// The 44 header bytes for `format` with the given values in the two size fields.
void EncodeWavHeader(const WavFormat& format, std::uint32_t riffSize, std::uint32_t dataSize,
    unsigned char (&out)[WAV_HEADER_SIZE]);

/// The payload of a standard sampler ("smpl") chunk holding one forward loop over the
/// frames [loopStart, loopEnd] (end inclusive), for players and samplers that loop.
std::vector<unsigned char> EncodeSamplerChunk(
    std::uint32_t sampleRate, std::uint32_t loopStart, std::uint32_t loopEnd);

/// Any failure to produce the output file. what() names the file and the system's reason.
class WavFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The output file could not be created: what() is the full path in double quotes
/// followed by the system's error text.
class WavCreateError : public WavFileError {
public:
    using WavFileError::WavFileError;
};

/// Writing, completing or moving the file into place failed (a full disk, a quota, ...).
/// The incomplete file has been removed when this is thrown.
class WavWriteError : public WavFileError {
public:
    using WavFileError::WavFileError;
};

/// One WAV file being written. Create it (header written), append PCM, then Finish().
/// Destroying it unfinished removes the temporary file and leaves the target untouched.
class WavFileWriter {
public:
    /// Creates the temporary file beside `path` and writes the header with zero sizes.
    /// Throws WavCreateError, also before creating anything when the format's fields are
    /// inconsistent.
    /// With a `folder` descriptor, the file is made in that folder under the last part of
    /// `path`, and the rest of `path` only names it in messages: nothing of it is looked up,
    /// so no link put in the way is followed.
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
    friend class AtomicFileWriter;
    /// `raw`: a file of bytes only, with no header written or completed by Finish.
    WavFileWriter(std::string path, const WavFormat& format, int folder, bool raw);
    /// Fills in the header's sizes from the file's real size.
    void CompleteHeader();
    [[noreturn]] void FailWrite(const char* what, int error);

    std::string path_;
    WavFormat format_;
    std::string TemporaryAt() const; ///< the temporary file's name relative to folder_

    int folder_;
    std::string tempPath_;
    std::string tempName_;
    int fd_ = -1;
    std::uint64_t pcmBytes_ = 0;
    std::uint64_t trailerBytes_ = 0; ///< chunks after the PCM, pad byte included
    int slot_ = -1; ///< where RemoveUnfinishedWavFiles finds the temporary file
    bool raw_ = false;
};

/// Any other file written as the WAV files are (a rebuilt bank): under a hidden temporary
/// name beside the target, which Finish moves into place and an interrupted run removes.
/// `folder` as for WavFileWriter; the same errors.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path, int folder = kCurrentFolder);
    void Write(const void* data, std::size_t size) { file_.WritePcm(data, size); }
    void Finish() { file_.Finish(); }
    void Abandon() noexcept { file_.Abandon(); }

private:
    WavFileWriter file_;
};

/// Removes the temporary file of every WavFileWriter not yet finished or abandoned, so that
/// an interrupted program leaves none behind; those writers then fail in Finish. Safe to
/// call from a signal handler.
void RemoveUnfinishedWavFiles() noexcept;

/// As RemoveUnfinishedWavFiles, after refusing every WavFileWriter made from now on (with
/// WavCreateError) and waiting for those being made, so that none is missed: for a signal
/// handler about to end the program. Safe to call from a signal handler on a thread that
/// writes no WAV files (it would wait for itself).
void StopWavFilesAndRemoveUnfinished() noexcept;

/// The process id that a WavFileWriter's temporary file name carries, or 0 when `name`
/// is no such name.
int UnfinishedFileWriter(std::string_view name) noexcept;

/// The whole file in one call: header, `size` PCM bytes, sizes, move into place.
void WriteWavFile(const std::string& path, int channels, int bitsPerSample, float frequency,
    const void* pcm, std::size_t size);

} // namespace corvane
