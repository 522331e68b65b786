// The FSB3 and FSB4 header fields' constants and what a sub-sound's mode flags say of its
// codec, shared by the reader and the writer.
#pragma once

#include <cstdint>

#include "bank/bank.h"

namespace cve::fsb34 {

inline constexpr std::uint32_t kVersion30 = 0x00030000;
inline constexpr std::uint32_t kVersion31 = 0x00030001;
inline constexpr std::uint32_t kVersion40 = 0x00040000;

inline constexpr std::uint32_t kFlagBasicHeaders = 0x02;
inline constexpr std::uint32_t kFlagBigEndianPcm = 0x08;
inline constexpr std::uint32_t kFlagChannelsWhole = 0x10;

inline constexpr std::uint32_t kModeLoopOff = 0x00000001;
inline constexpr std::uint32_t kModeBits8 = 0x00000008;
inline constexpr std::uint32_t kModeUnsigned = 0x00000080;
inline constexpr std::uint32_t kModeMpeg = 0x00000200;
inline constexpr std::uint32_t kModeDuplicate = 0x00008000;
inline constexpr std::uint32_t kModeBits32 = 0x00200000;
inline constexpr std::uint32_t kModeIma = 0x00400000;
inline constexpr std::uint32_t kModeVag = 0x00800000;
inline constexpr std::uint32_t kModeXma = 0x01000000;
inline constexpr std::uint32_t kModeGcAdpcm = 0x02000000;
inline constexpr std::uint32_t kModeMultichannel = 0x04000000;
inline constexpr std::uint32_t kModeOggOrCelt = 0x08000000;

/// The fixed part of a full sub-sound header for the main header's version field: FSB3.0
/// keeps its extra data right after 0x40 bytes, the later versions after 0x50.
inline std::uint64_t fullHeaderFixedSize(std::uint32_t versionField)
{
    return versionField == kVersion30 ? 0x40 : 0x50;
}

/// The size of a basic header, before the extra data its codec needs.
inline constexpr std::uint64_t kBasicHeaderSize = 8;

/// The codec the mode flags of a sub-sound of an FSB3 (`version` 3) or FSB4 bank name; the
/// codec bits are taken in this order where several are set.
inline Codec codecFromMode(std::uint32_t mode, int version)
{
    if (mode & kModeMpeg)
        return Codec::Mpeg;
    if (mode & kModeIma)
        return Codec::ImaAdpcm;
    if (mode & kModeVag)
        return Codec::PsAdpcm;
    if (mode & kModeXma)
        return Codec::Xma;
    if (mode & kModeGcAdpcm)
        return Codec::DspAdpcm;
    if (mode & kModeOggOrCelt)
        return version == 4 ? Codec::Celt : Codec::None; // FSB3 Ogg: no known layout
    if (mode & kModeBits8)
        return Codec::Pcm8;
    if (mode & kModeBits32)
        return Codec::PcmFloat; // the bank tool's notes call 32-bit PCM float
    // Real banks exist with neither BITS8 nor BITS16 (nor MONO/STEREO) set.
    return Codec::Pcm16;
}

} // namespace cve::fsb34
