#include "codecs/decoder.h"

namespace cve {

// Not decoded yet.
EngineResult decodeMpeg(const SubSoundInfo&, std::span<const std::uint8_t>, PcmData&)
{
    return ENGINE_ERR_FORMAT;
}

} // namespace cve
