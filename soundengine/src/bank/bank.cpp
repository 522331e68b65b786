#include "bank/bank.h"

#include <cstring>

namespace cve {

const char* codecName(Codec codec)
{
    switch (codec) {
    case Codec::Pcm8:
        return "PCM8";
    case Codec::Pcm16:
        return "PCM16";
    case Codec::Pcm24:
        return "PCM24";
    case Codec::Pcm32:
        return "PCM32";
    case Codec::PcmFloat:
        return "PCMFLOAT";
    case Codec::ImaAdpcm:
        return "IMA";
    case Codec::DspAdpcm:
        return "DSP";
    case Codec::PsAdpcm:
        return "PSX";
    case Codec::Hevag:
        return "HEVAG";
    case Codec::Xma:
        return "XMA";
    case Codec::Mpeg:
        return "MPEG";
    case Codec::Celt:
        return "CELT";
    case Codec::Atrac9:
        return "ATRAC9";
    case Codec::Xwma:
        return "XWMA";
    case Codec::Vorbis:
        return "VORBIS";
    case Codec::Fadpcm:
        return "FADPCM";
    case Codec::Opus:
        return "OPUS";
    case Codec::None:
        break;
    }
    return "UNKNOWN";
}

EngineResult readBank(const ByteSource& source, BankInfo& out)
{
    // Only banks that start with their magic are recognised; banks wrapped in other
    // containers must be cut out first.
    char magic[4];
    if (!source.read(0, magic, sizeof magic))
        return ENGINE_ERR_FORMAT;
    out = BankInfo{};
    if (std::memcmp(magic, "FSB3", 4) == 0 || std::memcmp(magic, "FSB4", 4) == 0)
        return readFsb3Or4(source, out);
    if (std::memcmp(magic, "FSB5", 4) == 0)
        return readFsb5(source, out);
    return ENGINE_ERR_FORMAT;
}

} // namespace cve
