/*
 * Reads an audio file into interleaved float samples through libsndfile and brings it to a wanted
 * rate and channel count, resampling through libsamplerate. Both libraries are opened at run time
 * on first use, once per process, and every case that cannot go on throws AudioFileError.
 * ReadAudioFile fills an AudioFileContents that ConvertAudio then changes in place. ConvertAudio
 * mixes channels before it converts the rate, so the resampler works on the final channel count.
 */
#include "export/AudioFileRead.h"

#include "soundengine/run_time_library.h"

#include <samplerate.h>
#include <sndfile.h>

#include <cmath>

namespace corvane {

namespace {

/// The libsndfile functions used here, looked up in the library loaded at the first read.
struct SndfileApi {
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_readf_float) readFloat = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_strerror) error = nullptr;
};

/// The libsamplerate functions used here, loaded at the first conversion of a rate.
struct SamplerateApi {
    decltype(&::src_simple) simple = nullptr;
    decltype(&::src_strerror) error = nullptr;
};

const SamplerateApi* Samplerate()
{
    // Set on the first call and kept for the process, a null pointer included, so later calls
    // never retry the load.
    static const SamplerateApi* api
        = cve::loadRunTimeLibrary<SamplerateApi>("libsamplerate.so.0", [](void* library, auto& f) {
              return cve::lookUp(library, "src_simple", f.simple)
                  && cve::lookUp(library, "src_strerror", f.error);
          });
    return api;
}

const SndfileApi* Sndfile()
{
    static const SndfileApi* api
        = cve::loadRunTimeLibrary<SndfileApi>("libsndfile.so.1", [](void* library, auto& f) {
              return cve::lookUp(library, "sf_open", f.open)
                  && cve::lookUp(library, "sf_readf_float", f.readFloat)
                  && cve::lookUp(library, "sf_close", f.close)
                  && cve::lookUp(library, "sf_strerror", f.error);
          });
    return api;
}

[[noreturn]] void Fail(const std::string& path, const std::string& why)
{
    throw AudioFileError("\"" + path + "\": " + why);
}

// Builds frames with the new channel count. To one channel it averages all input channels.
// Otherwise output channel c takes input channel c modulo the input count, so mono to stereo
// copies the one channel twice and six channels to two keep only the first two.
std::vector<float> MixChannels(const AudioFileContents& audio, int channels)
{
    const auto from = static_cast<std::size_t>(audio.channels);
    const auto to = static_cast<std::size_t>(channels);
    std::vector<float> out(static_cast<std::size_t>(audio.frames) * to);
    for (std::size_t f = 0; f < audio.frames; ++f) {
        const float* in = audio.pcm.data() + f * from;
        float* o = out.data() + f * to;
        if (to == 1) {
            double sum = 0;
            for (std::size_t c = 0; c < from; ++c) {
                sum += in[c];
            }
            o[0] = static_cast<float>(sum / static_cast<double>(from));
        } else {
            for (std::size_t c = 0; c < to; ++c) {
                o[c] = in[c % from];
            }
        }
    }
    return out;
}

} // namespace

AudioFileContents ReadAudioFile(const std::string& path, std::uint64_t maxFrames)
{
    const SndfileApi* api = Sndfile();
    if (!api) {
        Fail(path, "cannot be read: libsndfile (libsndfile.so.1) is not installed");
    }
    SF_INFO info{};
    SNDFILE* file = api->open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // With no file given, sf_strerror reports why the last open failed.
        Fail(path, std::string("cannot be read as audio: ") + api->error(nullptr));
    }
    // Closes the file on every way out of the function, including each throw from Fail below.
    struct Closer {
        const SndfileApi* api;
        SNDFILE* file;
        ~Closer() { api->close(file); }
    } closer{api, file};
    if (info.frames <= 0) {
        Fail(path, "holds no audio");
    }
    if (static_cast<std::uint64_t>(info.frames) > maxFrames) {
        Fail(path,
            "holds " + std::to_string(info.frames) + " frames, more than a bank can hold ("
                + std::to_string(maxFrames) + ")");
    }
    if (info.channels < 1 || info.channels > 255 || info.samplerate < 1) {
        Fail(path, "has a channel count or rate no bank can hold");
    }
    AudioFileContents audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.pcm.resize(
        static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    // Fewer frames than asked may come back, so the count and the vector are cut down to what was
    // read; only a read of nothing is an error.
    const sf_count_t got = api->readFloat(file, audio.pcm.data(), info.frames);
    if (got <= 0) {
        Fail(path, std::string("cannot be read: ") + api->error(file));
    }
    audio.frames = static_cast<std::uint64_t>(got);
    audio.pcm.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    return audio;
}

std::string ConvertAudio(AudioFileContents& audio, int rate, int channels)
{
    // With both already matching, nothing changes and the note is empty. Otherwise the note names
    // the format the audio came in, such as "from 44100 Hz, 2 channels".
    if (audio.rate == rate && audio.channels == channels) {
        return {};
    }
    const std::string note = "from " + std::to_string(audio.rate) + " Hz, "
        + std::to_string(audio.channels) + (audio.channels == 1 ? " channel" : " channels");
    if (audio.channels != channels) {
        audio.pcm = MixChannels(audio, channels);
        audio.channels = channels;
    }
    if (audio.rate != rate) {
        const double ratio = static_cast<double>(rate) / audio.rate;
        // Room for every frame the ratio can yield, plus one frame more. For example, 22050 frames
        // going from 22050 Hz to 44100 Hz give a ratio of 2, 44100 frames, and a buffer of 44101
        // frames.
        const auto outFrames
            = static_cast<std::size_t>(std::ceil(static_cast<double>(audio.frames) * ratio));
        std::vector<float> out(outFrames * static_cast<std::size_t>(channels) + channels);
        SRC_DATA data{};
        data.data_in = audio.pcm.data();
        data.input_frames = static_cast<long>(audio.frames);
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size() / static_cast<std::size_t>(channels));
        data.src_ratio = ratio;
        const SamplerateApi* api = Samplerate();
        if (!api) {
            throw AudioFileError("the rate could not be converted: libsamplerate "
                                 "(libsamplerate.so.0) is not installed");
        }
        if (const int error = api->simple(&data, SRC_SINC_BEST_QUALITY, channels); error != 0) {
            throw AudioFileError(
                std::string("the rate could not be converted: ") + api->error(error));
        }
        // Keeps only the frames the converter produced, which can be fewer than the room it was
        // given.
        out.resize(
            static_cast<std::size_t>(data.output_frames_gen) * static_cast<std::size_t>(channels));
        audio.pcm = std::move(out);
        audio.frames = static_cast<std::uint64_t>(data.output_frames_gen);
        audio.rate = rate;
    }
    return note;
}

} // namespace corvane
