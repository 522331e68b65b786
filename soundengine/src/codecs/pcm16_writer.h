// Clamping to 16 bits, shared by the ADPCM decoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/decoder.h"

namespace cve {

inline std::int16_t clamp16(std::int64_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<std::int16_t>(v);
}

} // namespace cve
