// New audio for a rebuilt bank: any file libsndfile reads (WAV, FLAC, Ogg, ...), as float,
// converted to the rate and channel count a sub-sound needs. libsndfile is loaded when the
// first file is read, so runs that only extract never load it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

/// A file that cannot be read as audio; what() names the file and the reason.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AudioFileContents {
    std::vector<float> pcm; ///< interleaved, full scale +-1
    std::uint64_t frames = 0;
    int channels = 0;
    int rate = 0;
};

/// The whole file at `path`. Refuses (AudioFileError) a file with no frames, or with more
/// than `maxFrames`, before reading its audio.
AudioFileContents ReadAudioFile(const std::string& path, std::uint64_t maxFrames);

/// Converts `audio` to `rate` and `channels` (libsamplerate's best converter for the rate;
/// a mono source goes to every channel, several go to mono as their mean, otherwise the
/// source channels repeat in turn). Returns what was done ("from 44100 Hz, 2 channels"),
/// empty when nothing had to be. Throws AudioFileError when the converter fails.
std::string ConvertAudio(AudioFileContents& audio, int rate, int channels);

} // namespace corvane
