/*
 * Writes one sub-sound out as a WAV file, in one of two ways. WriteSubSoundWav reads the sound's
 * sample format, default frequency and PCM byte length, locks the whole decoded PCM through
 * PcmLock, and copies the one or two pieces the lock hands back into a WavFileWriter. When a loop
 * is given, it then appends a sampler chunk and finishes the file. WriteStreamWav instead reads an
 * engine stream's format and passes the stream to WriteStream, through the WAV SoundWriter.
 */
#include "export/SubSoundWav.h"

#include "export/SubSoundExport.h"
#include "export/WavWriter.h"

#include <memory>
#include <vector>

namespace corvane {

namespace {

// Unlocks on every way out, with the four values the lock returned.
class PcmLock {
public:
    // The lock's result is kept rather than thrown, so callers must check Result() before WriteTo.
    // The lock spans bytes 0 to length.
    PcmLock(EngineSound sound, std::uint32_t length)
        : sound_(sound)
    {
        result_ = FMOD_Sound_Lock(sound, 0, length, &ptr1_, &ptr2_, &len1_, &len2_);
    }
    ~PcmLock()
    {
        // Only a successful lock is undone, and with exactly the pointers and lengths that lock
        // returned.
        if (result_ == ENGINE_OK) {
            FMOD_Sound_Unlock(sound_, ptr1_, ptr2_, len1_, len2_);
        }
    }
    // Copying is deleted so that each lock is undone once, by one destructor.
    PcmLock(const PcmLock&) = delete;
    PcmLock& operator=(const PcmLock&) = delete;

    EngineResult Result() const { return result_; }

    // Only what the engine says it handed out, first piece then second.
    void WriteTo(WavFileWriter& writer) const
    {
        if (ptr1_ != nullptr && len1_ > 0) {
            writer.WritePcm(ptr1_, len1_);
        }
        if (ptr2_ != nullptr && len2_ > 0) {
            writer.WritePcm(ptr2_, len2_);
        }
    }

private:
    EngineSound sound_;
    EngineResult result_ = ENGINE_OK;
    void* ptr1_ = nullptr;
    void* ptr2_ = nullptr;
    std::uint32_t len1_ = 0;
    std::uint32_t len2_ = 0;
};

} // namespace

EngineResult WriteSubSoundWav(
    EngineSound subSound, const std::string& path, const std::optional<WavLoop>& loop)
{
    EngineSoundType type = ENGINE_SOUND_TYPE_UNKNOWN;
    EngineSoundFormat format = ENGINE_SOUND_FORMAT_NONE;
    int channels = 0;
    int bits = 0;
    if (const auto r = FMOD_Sound_GetFormat(subSound, &type, &format, &channels, &bits);
        r != ENGINE_OK) {
        return r;
    }
    float frequency = 0.0f;
    float volume = 0.0f;
    float pan = 0.0f;
    int priority = 0;
    if (const auto r = FMOD_Sound_GetDefaults(subSound, &frequency, &volume, &pan, &priority);
        r != ENGINE_OK) {
        return r;
    }
    std::uint32_t length = 0;
    if (const auto r = FMOD_Sound_GetLength(subSound, &length, ENGINE_UNIT_PCMBYTES);
        r != ENGINE_OK) {
        return r;
    }

    // The default frequency becomes the rate, truncated, so 44100.0 gives 44100 Hz. A frequency
    // below 1 gives 0, which the WavFileWriter constructor rejects by throwing before any file is
    // made.
    const WavFormat wavFormat = WavFormat::FromEngine(channels, bits, frequency);
    WavFileWriter writer(path, wavFormat);
    {
        // The lock lives in its own block, so it is undone before the sampler chunk and the header
        // rewrite.
        const PcmLock lock(subSound, length);
        if (lock.Result() != ENGINE_OK) {
            return lock.Result(); // the writer removes its temporary file
        }
        lock.WriteTo(writer);
    }
    // The chunk must come after all PCM, because WritePcm fails once any trailing chunk exists.
    if (loop) {
        writer.AppendChunk(
            "smpl", EncodeSamplerChunk(wavFormat.sampleRate, loop->start, loop->end));
    }
    writer.Finish();
    return ENGINE_OK;
}

EngineResult WriteStreamWav(
    EngineStream stream, const std::string& path, const std::optional<WavLoop>& loop, int folder)
{
    SoundFileFormat format;
    std::uint64_t frames = 0;
    if (const auto r
        = Engine_Stream_GetFormat(stream, &format.channels, &format.bits, &format.rate, &frames);
        r != ENGINE_OK) {
        return r;
    }
    format.frames = frames;
    // The writer's Finish leaves out the sampler chunk when the loop's end does not fit 32 bits.
    if (loop) {
        format.loop = SoundLoop{loop->start, loop->end};
    }
    const std::unique_ptr<SoundWriter> writer = OpenWavWriter(path, format, folder);
    return WriteStream(stream, *writer);
}

} // namespace corvane
