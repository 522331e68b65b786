/*
 * Builds WAV files. WavFormat turns engine facts into header fields and reports any that cannot be
 * written. The header encoders lay out either the integer PCM header or the float header, which
 * adds a format extension and a fact chunk. WavFileWriter writes a header with zero sizes, then
 * PCM, then optional trailing chunks. Its Finish rewrites the header with the real sizes and
 * commits the file, while destruction abandons it. WavSoundWriter adapts this writer to
 * SoundWriter and adds a sampler chunk for a loop at Finish.
 */
#include "export/WavWriter.h"

#include "export/SoundWriter.h"

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

// Little-endian, as RIFF requires: 0x1234 is stored as 34 12.
void PutU16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Same low-byte-first order: 44100 (0xAC44) is stored as 44 AC 00 00.
void PutU32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
}

} // namespace

WavFormat WavFormat::FromEngine(int channels, int bitsPerSample, float frequency)
{
    WavFormat f;
    // Keeps the low 16 bits, so -1 becomes 0xFFFF. Inconsistency then judges the result.
    f.channels = static_cast<std::uint16_t>(static_cast<unsigned>(channels) & 0xFFFFu);
    f.bitsPerSample = static_cast<std::uint16_t>(static_cast<unsigned>(bitsPerSample) & 0xFFFFu);
    // Truncation toward zero; out-of-range or NaN frequencies give 0 rather than undefined
    // behaviour.
    if (frequency >= 1.0f && frequency < 4294967296.0f) {
        f.sampleRate = static_cast<std::uint32_t>(frequency);
    }
    return f;
}

std::uint16_t WavFormat::BlockAlign() const
{
    // 2 channels of 16 bits give 4, and 1 channel of 8 bits gives 1. The product is taken in
    // unsigned so that 0xFFFF channels of 32 bits do not overflow before the division.
    return static_cast<std::uint16_t>((static_cast<unsigned>(channels) * bitsPerSample) / 8u);
}

std::uint32_t WavFormat::BytesPerSecond() const
{
    // The product can wrap 32 bits, but Inconsistency rejects such formats before any header is
    // written. For example, 4 bytes at 44100 Hz give 176400.
    return static_cast<std::uint32_t>(BlockAlign()) * sampleRate;
}

// Returns an empty string when the format can be written, otherwise the first problem found.
// CheckedPath turns that problem into a WavCreateError.
std::string WavFormat::Inconsistency() const
{
    if (channels == 0) {
        return "The format has no channels";
    }
    if (isFloat && bitsPerSample != 32) {
        return "The float format has " + std::to_string(bitsPerSample) + " bits per sample";
    }
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) {
        return "The format has " + std::to_string(bitsPerSample) + " bits per sample";
    }
    if (sampleRate == 0) {
        return "The format has a rate of 0 Hz";
    }
    // Checked before BlockAlign narrows the value to 16 bits: 0xFFFF channels of 32 bits give
    // 262140, which is rejected.
    if (static_cast<unsigned>(channels) * bitsPerSample / 8 > 0xFFFFu) {
        return "The block of " + std::to_string(channels) + " channels does not fit the header";
    }
    // The product is taken in 64 bits, so the check itself cannot wrap.
    if (std::uint64_t{BlockAlign()} * sampleRate > 0xFFFFFFFFull) {
        return "The byte rate of " + std::to_string(channels) + " channels at "
            + std::to_string(sampleRate) + " Hz does not fit the header";
    }
    return {};
}

std::size_t WavFormat::HeaderSize() const
{
    return isFloat ? WAV_FLOAT_HEADER_SIZE : WAV_HEADER_SIZE;
}

// Format tag 1 marks integer PCM, and the fmt chunk is 16 bytes long. riffSize counts the file
// after its first 8 bytes.
void EncodeWavHeader(const WavFormat& format, std::uint32_t riffSize, std::uint32_t dataSize,
    unsigned char (&out)[WAV_HEADER_SIZE])
{
    std::memcpy(out + 0, "RIFF", 4);
    PutU32(out + 4, riffSize);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    PutU32(out + 16, 16);
    PutU16(out + 20, 1);
    PutU16(out + 22, format.channels);
    PutU32(out + 24, format.sampleRate);
    PutU32(out + 28, format.BytesPerSecond());
    PutU16(out + 32, format.BlockAlign());
    PutU16(out + 34, format.bitsPerSample);
    std::memcpy(out + 36, "data", 4);
    PutU32(out + 40, dataSize);
}

void EncodeAnyWavHeader(
    const WavFormat& format, std::uint32_t riffSize, std::uint32_t dataSize, unsigned char* out)
{
    unsigned char pcm[WAV_HEADER_SIZE];
    EncodeWavHeader(format, riffSize, dataSize, pcm);
    if (!format.isFloat) {
        std::memcpy(out, pcm, sizeof pcm);
        return;
    }
    // RIFF, WAVE and the first 16 bytes of "fmt " as for integers, then the format tag of
    // float, no extra bytes, and the fact chunk with the frame count.
    std::memcpy(out, pcm, 36);
    // The fmt chunk grows to 18 bytes to hold the two-byte extension size at offset 36. The data
    // chunk id thus moves from 36 to 50, after the 12-byte fact chunk.
    PutU32(out + 16, 18);
    PutU16(out + 20, 3);
    PutU16(out + 36, 0);
    std::memcpy(out + 38, "fact", 4);
    PutU32(out + 42, 4);
    const std::uint32_t block = format.BlockAlign();
    // The fact chunk holds the frame count: 8000 data bytes in 8-byte blocks give 1000. A zero
    // block gives 0 instead of a division by zero.
    PutU32(out + 46, block == 0 ? 0 : dataSize / block);
    std::memcpy(out + 50, "data", 4);
    PutU32(out + 54, dataSize);
}

// Runs inside file_'s initialiser, so an inconsistent format throws before any file is opened.
const std::string& WavFileWriter::CheckedPath(const std::string& path, const WavFormat& format)
{
    if (const std::string problem = format.Inconsistency(); !problem.empty()) {
        throw WavCreateError(CreateErrorText(path, problem));
    }
    return path;
}

WavFileWriter::WavFileWriter(std::string path, const WavFormat& format, int folder)
    : path_(std::move(path))
    , format_(format)
    , file_(CheckedPath(path_, format), folder)
{
    // The buffer fits the larger float header, but only HeaderSize() bytes are written. These zero
    // sizes only reserve room until Finish rewrites them.
    unsigned char header[WAV_FLOAT_HEADER_SIZE];
    EncodeAnyWavHeader(format, 0, 0, header);
    file_.Write(header, format.HeaderSize());
}

// A writer that is destroyed without reaching Finish, such as on an engine error return, gives up
// its file here.
WavFileWriter::~WavFileWriter()
{
    Abandon();
}

void WavFileWriter::WritePcm(const void* data, std::size_t size)
{
    if (!file_.IsOpen()) {
        throw WavWriteError("Cannot write file \"" + path_ + "\". The file is already closed");
    }
    // Written as a subtraction so that pcmBytes_ plus size cannot overflow.
    if (size > WAV_MAX_DATA_SIZE - pcmBytes_) {
        file_.Fail("write", EFBIG);
    }
    // PCM written after a trailing chunk would land outside the data chunk, so it fails with
    // EINVAL.
    if (trailerBytes_ != 0) {
        file_.Fail("write", EINVAL);
    }
    file_.Write(data, size);
    pcmBytes_ += size;
}

void WavFileWriter::AppendChunk(const char (&id)[5], const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> bytes;
    // The headers have even sizes, so this parity is the parity of the file offset. For example, 3
    // bytes of 8-bit PCM get one pad byte. The pad byte is counted in trailerBytes_, so Finish
    // keeps it out of the data size.
    if ((pcmBytes_ + trailerBytes_) % 2 != 0) {
        bytes.push_back(0); // chunks start at even offsets
    }
    unsigned char header[8];
    std::memcpy(header, id, 4);
    // The size counts the payload only, not the pad byte or this 8-byte header.
    PutU32(header + 4, static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), header, header + sizeof header);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    file_.Write(bytes.data(), bytes.size());
    trailerBytes_ += bytes.size();
}

std::vector<unsigned char> EncodeSamplerChunk(
    std::uint32_t sampleRate, std::uint32_t loopStart, std::uint32_t loopEnd)
{
    // A 36-byte sampler header plus one 24-byte loop record, all zero except the fields set below.
    std::vector<unsigned char> out(36 + 24, 0);
    // Manufacturer, product: none. Sample period in nanoseconds, MIDI unity note 60, no
    // pitch fraction, no SMPTE offset, one loop, no sampler data.
    PutU32(out.data() + 8, sampleRate ? static_cast<std::uint32_t>(1000000000ull / sampleRate) : 0);
    PutU32(out.data() + 12, 60);
    PutU32(out.data() + 28, 1);
    // The loop: cue point 0, type 0 (forward), start, end, no fraction, endless.
    PutU32(out.data() + 36 + 8, loopStart);
    PutU32(out.data() + 36 + 12, loopEnd);
    return out;
}

void WavFileWriter::Finish()
{
    if (!file_.IsOpen()) {
        throw WavWriteError("Cannot write file \"" + path_ + "\". The file is already closed");
    }
    // For a 44-byte header, 1000 PCM bytes and a 68-byte smpl trailer, size is 1112. The RIFF
    // field then gets 1104 and the data field gets 1000.
    const std::uint64_t size = file_.Size();
    const std::size_t headerSize = format_.HeaderSize();
    // The RIFF size field has 32 bits, so a larger file fails with EFBIG instead of recording a
    // wrapped size.
    if (size - 8 > 0xFFFFFFFFull) {
        file_.Fail("write", EFBIG);
    }
    // Both size fields in one write: the header again, now with the sizes.
    unsigned char header[WAV_FLOAT_HEADER_SIZE];
    EncodeAnyWavHeader(format_, static_cast<std::uint32_t>(size - 8),
        static_cast<std::uint32_t>(size - headerSize - trailerBytes_), header);
    // The sizes are rewritten before Commit, so a committed file never keeps the zero sizes.
    file_.WriteAt(0, header, headerSize);
    file_.Commit();
}

void WavFileWriter::Abandon() noexcept
{
    file_.Abandon();
}

// Writes the whole PCM buffer in one call between construction and Finish.
void WriteWavFile(const std::string& path, int channels, int bitsPerSample, float frequency,
    const void* pcm, std::size_t size)
{
    WavFileWriter writer(path, WavFormat::FromEngine(channels, bitsPerSample, frequency));
    writer.WritePcm(pcm, size);
    writer.Finish();
}

} // namespace corvane

namespace corvane {

namespace {

class WavSoundWriter final : public SoundWriter {
public:
    // Members are built in declaration order, so format_ exists before writer_ is constructed from
    // it.
    WavSoundWriter(const std::string& path, const SoundFileFormat& format, int folder)
        : format_(Format(format))
        , loop_(format.loop)
        , writer_(path, format_, folder)
    {
    }

    void Write(std::span<const std::uint8_t> bytes) override
    {
        writer_.WritePcm(bytes.data(), bytes.size());
    }

    void Finish() override
    {
        // The sampler chunk counts frames in 32 bits; a loop beyond that is left out.
        if (loop_ && loop_->end <= 0xFFFFFFFFull) {
            writer_.AppendChunk("smpl",
                EncodeSamplerChunk(format_.sampleRate, static_cast<std::uint32_t>(loop_->start),
                    static_cast<std::uint32_t>(loop_->end)));
        }
        writer_.Finish();
    }

private:
    // The rate passes through a float, which holds every integer rate up to 2^24 exactly.
    static WavFormat Format(const SoundFileFormat& format)
    {
        WavFormat wav
            = WavFormat::FromEngine(format.channels, format.bits, static_cast<float>(format.rate));
        wav.isFloat = format.isFloat;
        return wav;
    }

    WavFormat format_;
    std::optional<SoundLoop> loop_;
    WavFileWriter writer_;
};

} // namespace

std::unique_ptr<SoundWriter> OpenWavWriter(
    const std::string& path, const SoundFileFormat& format, int folder)
{
    return std::make_unique<WavSoundWriter>(path, format, folder);
}

} // namespace corvane
