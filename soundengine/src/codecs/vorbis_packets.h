// The packets of a Vorbis sub-sound as the bank stores them, and the identification header
// that goes with them: what the decoder and an Ogg file of the stored stream both read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/sound_data.h"

namespace cve {

/// The identification header of a stream of `channels` and `rate` with the setup's block
/// sizes (`blocksizes`: log2 of the short block in the low nibble, the long in the high).
std::vector<std::uint8_t> identificationHeader(
    std::uint32_t channels, std::uint32_t rate, std::uint8_t blocksizes);

/// Walks the audio packets as the bank stores them: a 16-bit size, then the bytes. A size of
/// 0 or 0xFFFF, or one past the end, ends the sound.
class PacketWalker {
public:
    explicit PacketWalker(SoundData& data)
        : data_(data)
    {
    }
    /// The next packet, valid until the next call; empty at the end.
    std::span<const std::uint8_t> next()
    {
        if (ended_)
            return {};
        const std::span<const std::uint8_t> head = data_.view(pos_, 2);
        const std::uint32_t size = head.size() < 2 ? 0 : head[0] | (std::uint32_t{head[1]} << 8);
        if (size == 0 || size == 0xFFFF || size > data_.size() - pos_ - 2) {
            ended_ = true;
            return {};
        }
        const std::span<const std::uint8_t> packet = data_.view(pos_ + 2, size);
        if (packet.size() < size) {
            ended_ = true;
            return {};
        }
        pos_ += 2 + size;
        return packet;
    }

private:
    SoundData& data_;
    std::uint64_t pos_ = 0;
    bool ended_ = false;
};

} // namespace cve
