// The registry: every codec the engine decodes, each entry defined in its codec's own file.
// A new codec gets its entry there and a line in kEntries below; nothing else names it.
#include <algorithm>
#include <iterator>

#include "codecs/decoder.h"

namespace cve {

extern const CodecEntry kImaAdpcmCodec;
extern const CodecEntry kDspAdpcmCodec;
extern const CodecEntry kPsAdpcmCodec;
extern const CodecEntry kMpegCodec;
extern const CodecEntry kPcm8Codec;
extern const CodecEntry kPcm16Codec;
extern const CodecEntry kPcm24Codec;
extern const CodecEntry kPcmFloatCodec;
extern const CodecEntry kFadpcmCodec;
extern const CodecEntry kPcm32Codec;
extern const CodecEntry kVorbisCodec;

namespace {

// The decoder fuzzer's seeds pick entries by their place in this list: append only.
constexpr const CodecEntry* kEntries[]
    = {&kImaAdpcmCodec, &kDspAdpcmCodec, &kPsAdpcmCodec, &kMpegCodec, &kPcm8Codec, &kPcm16Codec,
        &kPcm24Codec, &kPcmFloatCodec, &kFadpcmCodec, &kPcm32Codec, &kVorbisCodec};

// Codecs banks hold that the engine lists but does not decode.
struct Named {
    Codec codec;
    const char* name;
};
constexpr Named kUndecoded[] = {{Codec::Hevag, "HEVAG"}, {Codec::Xma, "XMA"}, {Codec::Celt, "CELT"},
    {Codec::Atrac9, "ATRAC9"}, {Codec::Xwma, "XWMA"}, {Codec::Opus, "OPUS"}};

} // namespace

const CodecEntry* codecEntry(Codec codec)
{
    const auto* found = std::find_if(std::begin(kEntries), std::end(kEntries),
        [codec](const CodecEntry* entry) { return entry->codec == codec; });
    return found == std::end(kEntries) ? nullptr : *found;
}

std::span<const CodecEntry* const> codecEntries()
{
    return kEntries;
}

const char* codecName(Codec codec)
{
    if (const CodecEntry* entry = codecEntry(codec))
        return entry->name;
    for (const Named& n : kUndecoded) {
        if (n.codec == codec)
            return n.name;
    }
    return "UNKNOWN";
}

bool decodes(Codec codec)
{
    return codecEntry(codec) != nullptr;
}

std::uint32_t outputBits(Codec codec)
{
    const CodecEntry* entry = codecEntry(codec);
    return entry ? entry->bits : 16;
}

} // namespace cve
