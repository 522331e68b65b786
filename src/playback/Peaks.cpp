/*
 * Computes the picture of one sub-sound on an engine system of its own, decoding its PCM a
 * fixed-size piece at a time and folding every sample of each frame into the bucket that frame
 * falls in. Session owns the system, bank and stream, so every early return releases them.
 * SampleAt turns one little-endian sample into full scale. The caller gets partial results at most
 * once per interval, and when the loop ends, any bucket no sample reached is set to silence.
 */
#include "playback/Peaks.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "engine/Listing.h"

namespace {

// What is decoded at a time: the only PCM held.
constexpr std::uint32_t PieceBytes = 64 * 1024;
// However short a piece takes to decode, a partial picture is handed out at most this often.
constexpr auto PartialEvery = std::chrono::milliseconds(100);

// 8-bit samples are unsigned around 128; 16 and 24 bits are signed; any other width is read as
// 32-bit signed. The 24-bit bytes go into the top of a 32-bit word and are shifted back by 8, so
// the sign carries.
float SampleAt(const std::uint8_t* p, int bits)
{
    switch (bits) {
    case 8:
        return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    case 24:
        return static_cast<float>(static_cast<std::int32_t>((std::uint32_t{p[0]} << 8)
                                      | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24))
                   >> 8)
            / 8388608.0f;
    default:
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(std::uint32_t{p[0]}
                                      | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16)
                                      | (std::uint32_t{p[3]} << 24)))
            / 2147483648.0);
    }
}

/// The engine objects of one computation, released in order whatever happens.
struct Session {
    EngineSystem system{};
    EngineSound bank{};
    EngineStream stream{};
    // The stream is released before the bank and the bank before the system; an id of 0 means that
    // object was never made.
    ~Session()
    {
        if (stream.id != 0)
            Engine_Stream_Release(stream);
        if (bank.id != 0)
            FMOD_Sound_Release(bank);
        if (system.id != 0)
            FMOD_System_Release(system);
    }
};

} // namespace

Peaks ComputePeaks(const std::string& path, int index, const std::vector<std::string>& keys,
    const std::atomic<bool>& cancel, const std::function<void(const Peaks&)>& partial)
{
    Peaks peaks;
    if (!BankFileProblem(path).empty()) {
        peaks.result = ENGINE_ERR_FILE_NOT_FOUND;
        return peaks;
    }
    Session session;
    peaks.result = FMOD_System_Create(&session.system);
    // Keys are added only while every call so far succeeded, so the result holds the first
    // failure.
    for (const std::string& key : keys)
        if (peaks.result == ENGINE_OK)
            peaks.result = Engine_System_AddKey(
                session.system, key.data(), static_cast<std::uint32_t>(key.size()));
    if (peaks.result == ENGINE_OK)
        peaks.result = FMOD_System_CreateSound(
            session.system, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &session.bank);
    if (peaks.result == ENGINE_OK)
        peaks.result = Engine_Sound_OpenStream(session.bank, index, &session.stream);
    int channels = 0, bits = 0, rate = 0;
    std::uint64_t frames = 0;
    if (peaks.result == ENGINE_OK)
        peaks.result = Engine_Stream_GetFormat(session.stream, &channels, &bits, &rate, &frames);
    // With bits below 8, sampleBytes would be 0 and the piece size below would divide by zero.
    if (peaks.result != ENGINE_OK || channels <= 0 || bits < 8)
        return peaks;

    peaks.frames = frames;
    peaks.rate = rate;
    // For example, 1000 frames give 1000 one-frame buckets, while ten million frames give 4096.
    // Zero frames give no buckets and skip the loop.
    const auto buckets = static_cast<std::size_t>(std::min<std::uint64_t>(PeakBuckets, frames));
    // Starting at the extremes lets the first sample set both values. A bucket that no sample
    // reaches keeps low above high, and the end of the function catches that.
    peaks.low.assign(buckets, std::numeric_limits<float>::max());
    peaks.high.assign(buckets, std::numeric_limits<float>::lowest());
    const std::size_t sampleBytes = static_cast<std::size_t>(bits / 8);
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(channels);
    // Each piece holds a whole number of frames, at least one. For 16-bit stereo (4 bytes a frame)
    // that is 16384 frames or 65536 bytes; for 24-bit stereo (6 bytes) it is 10922 frames or 65532
    // bytes.
    std::vector<std::uint8_t> piece(std::max(PieceBytes / frameBytes, std::size_t{1}) * frameBytes);
    std::uint64_t frame = 0;
    auto lastPartial = std::chrono::steady_clock::now();
    while (frame < frames) {
        if (cancel.load(std::memory_order_relaxed)) {
            peaks.result = ENGINE_ERR_CANCELLED;
            return peaks;
        }
        std::uint32_t read = 0;
        peaks.result = Engine_Stream_Read(
            session.stream, piece.data(), static_cast<std::uint32_t>(piece.size()), &read);
        // A failed or empty read ends the loop, and the buckets are finished with what was
        // decoded. After a failure, complete stays false.
        if (peaks.result != ENGINE_OK || read == 0)
            break;
        const std::uint8_t* at = piece.data();
        // Only whole frames of the read are used, and frames beyond the stated count are ignored.
        for (std::size_t n = read / frameBytes; n > 0 && frame < frames; --n, ++frame) {
            // For example, with 10000 frames and 4096 buckets, frame 9999 maps to bucket 4095.
            const auto bucket = static_cast<std::size_t>(frame * buckets / frames);
            float& low = peaks.low[bucket];
            float& high = peaks.high[bucket];
            for (int c = 0; c < channels; ++c, at += sampleBytes) {
                const float v = SampleAt(at, bits);
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        // This is the bucket of the next frame, so every bucket before it holds its final values.
        peaks.filled = static_cast<int>(frame * buckets / frames);
        if (partial && std::chrono::steady_clock::now() - lastPartial >= PartialEvery) {
            partial(peaks);
            lastPartial = std::chrono::steady_clock::now();
        }
    }
    // What the data did not hold stays silent.
    for (std::size_t i = 0; i < buckets; ++i)
        if (peaks.low[i] > peaks.high[i])
            peaks.low[i] = peaks.high[i] = 0.0f;
    // After the loop every bucket is final, including those that were set to silence.
    peaks.filled = static_cast<int>(buckets);
    peaks.complete = peaks.result == ENGINE_OK;
    return peaks;
}
