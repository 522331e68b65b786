// Finding the MPEG frames of a sub-sound: each frame's size comes from its header, and the
// bank's padding after it is stepped over without searching for sync words.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bank/bank.h"

namespace cve {

struct MpegFrame {
    std::uint64_t offset = 0; ///< in the sub-sound's data
    std::uint32_t size = 0; ///< the frame's own bytes, without padding
};

struct MpegFrames {
    std::vector<MpegFrame> frames; ///< in stored order; with several streams, round-robin
    std::uint32_t frameChannels = 0; ///< channels of the first frame (1 or 2); 0 if none
    std::uint32_t padTo = 0; ///< the padding unit P in force (0: none)
    std::uint32_t samplesPerFrame = 0; ///< 1152, or 576 for Layer III of MPEG-2 and 2.5
};

/// Walks the frames of `data` after any leading ID3v2 tag, stopping at the first position
/// that holds no whole frame matching the first one's version, layer and rate.
MpegFrames findMpegFrames(const SubSoundInfo& info, std::span<const std::uint8_t> data);

} // namespace cve
