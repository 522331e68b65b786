// The writer's list of encoders, each entry defined in its encoder's own file. A new encoder
// gets its entry there and a line in kEntries below; nothing else names it.
#include <algorithm>
#include <iterator>

#include "writer/encoder.h"

namespace cve {

extern const EncoderEntry kPcm8Encoder;
extern const EncoderEntry kPcm16Encoder;
extern const EncoderEntry kPcm24Encoder;
extern const EncoderEntry kPcm32Encoder;
extern const EncoderEntry kPcmFloatEncoder;
extern const EncoderEntry kFadpcmEncoder;
extern const EncoderEntry kImaAdpcmEncoder;
extern const EncoderEntry kDspAdpcmEncoder;
extern const EncoderEntry kPsAdpcmEncoder;
extern const EncoderEntry kVorbisEncoder;
extern const EncoderEntry kMpegEncoder;

namespace {

constexpr const EncoderEntry* kEntries[] = {&kPcm8Encoder, &kPcm16Encoder, &kPcm24Encoder,
    &kPcm32Encoder, &kPcmFloatEncoder, &kFadpcmEncoder, &kImaAdpcmEncoder, &kDspAdpcmEncoder,
    &kPsAdpcmEncoder, &kVorbisEncoder, &kMpegEncoder};

} // namespace

const EncoderEntry* encoderEntry(Codec codec)
{
    const auto* found = std::find_if(std::begin(kEntries), std::end(kEntries),
        [codec](const EncoderEntry* entry) { return entry->codec == codec; });
    return found == std::end(kEntries) ? nullptr : *found;
}

} // namespace cve
