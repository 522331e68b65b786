// Finding the MPEG frames of a sub-sound: each frame's size comes from its header, and the
// bank's padding after it is stepped over without searching for sync words.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bank/bank.h"
#include "codecs/sound_data.h"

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

/// Walks the frames of a sub-sound's data one at a time, after any leading ID3v2 tag, stopping
/// at the first position that holds no whole frame matching the first one's version, layer
/// and rate. Reads `data` through its window; it must outlive the walker.
class MpegFrameWalker {
public:
    MpegFrameWalker(const SubSoundInfo& info, SoundData& data);
    /// The next frame; false once there is none.
    bool next(MpegFrame& frame);
    bool ended() const { return ended_; }
    std::uint32_t frameChannels() const { return frameChannels_; }
    std::uint32_t padTo() const { return padTo_; }
    std::uint32_t samplesPerFrame() const { return samplesPerFrame_; }
    std::uint32_t layer() const { return layer_; } ///< 2 or 3; 0 when there is no frame

private:
    bool matches(std::uint64_t at, std::uint32_t& size);

    SoundData& data_;
    std::uint64_t pos_ = 0;
    bool ended_ = false;
    unsigned version_ = 0;
    unsigned layer_ = 0;
    unsigned rateIndex_ = 0;
    std::uint32_t frameChannels_ = 0;
    std::uint32_t padTo_ = 0;
    std::uint32_t samplesPerFrame_ = 0;
};

/// The size of the Layer II or III frame whose 4-byte header is at `header`, without any
/// padding; 0 when those bytes are no such header.
std::uint32_t mpegFrameBytes(const std::uint8_t* header);

/// Walks the frames of `data` after any leading ID3v2 tag, stopping at the first position
/// that holds no whole frame matching the first one's version, layer and rate.
MpegFrames findMpegFrames(const SubSoundInfo& info, std::span<const std::uint8_t> data);

} // namespace cve
