// MPEG Layer III data for tests and fuzz seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvetest {

/// `count` Layer III frames of silence, MPEG-1 44.1 kHz 128 kbit/s stereo: the header then
/// zeros, 417 bytes padded to 420 as an FSB5 bank pads them.
inline std::vector<std::uint8_t> silentMpegFrames(std::size_t count)
{
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(420, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x44;
        data.insert(data.end(), frame.begin(), frame.end());
    }
    return data;
}

} // namespace cvetest
