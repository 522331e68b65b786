// Reading WAV files back: their samples and format through libsndfile, a reader that owes
// nothing to the program's writer, and the bytes after the 44-byte header it writes.
#pragma once

#include <optional>
#include <sndfile.h>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace cvetest {

struct WavSamples {
    SF_INFO info{};
    std::vector<short> samples; ///< interleaved
};

/// Every sample of the WAV file at `path` read as 16-bit (8-bit PCM scaled up, as libsndfile
/// does); nothing when it is not a file libsndfile can read (sf_strerror(nullptr) says why).
inline std::optional<WavSamples> ReadWavSamples(const std::string& path)
{
    WavSamples wav;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (f == nullptr) {
        return std::nullopt;
    }
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames * wav.info.channels));
    const sf_count_t got
        = sf_read_short(f, wav.samples.data(), static_cast<sf_count_t>(wav.samples.size()));
    sf_close(f);
    wav.samples.resize(static_cast<std::size_t>(got));
    return wav;
}

/// The PCM of a written WAV: everything after its 44-byte header.
inline std::vector<unsigned char> WavData(const std::string& path)
{
    const std::vector<unsigned char> b = ReadFileBytes(path);
    return b.size() < 44 ? std::vector<unsigned char>{}
                         : std::vector<unsigned char>(b.begin() + 44, b.end());
}

} // namespace cvetest
