// Vorbis: new audio through the system's libvorbisenc, loaded at the first Vorbis job, at a
// setting whose setup the game's runtime knows. That is the sub-sound's own setting when the
// stock encoder makes its setup, so the CRC in its header stays; otherwise a stock setup of
// the runtime's table at 32, 44.1 or 48 kHz near the quality the bank's setup was made at,
// the sub-sound's rate changed to the setting's. Packets are stored as the bank stores
// them: each after a u16 size, no headers, the stream ended by the zero padding after it.
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>

#include "codecs/vorbis_setup.h"
#include "soundengine/run_time_library.h"
#include "writer/encoder.h"

namespace cve {
namespace {

/// Of libvorbisenc only the setting's set-up is needed; the analysis is libvorbis's.
struct VorbisEncApi {
    decltype(&::vorbis_encode_init_vbr) initVbr = nullptr;
};

const VorbisEncApi* vorbisEnc()
{
    static const VorbisEncApi* api
        = loadRunTimeLibrary<VorbisEncApi>("libvorbisenc.so.2", [](void* library, auto& loaded) {
              return lookUp(library, "vorbis_encode_init_vbr", loaded.initVbr);
          });
    return api;
}

std::string hex(std::uint32_t crc)
{
    char text[12];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

std::string qualityText(float quality)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(quality));
    return text;
}

/// The encoder's state for one sound, cleared in the order libvorbis needs.
struct VorbisEncoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    bool analysing = false;

    VorbisEncoder()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisEncoder()
    {
        if (analysing) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;
};

std::optional<VorbisEncoderSetting> vorbisSettingFor(const SubSoundInfo& sub)
{
    if (sub.hasVorbisSetupCrc) {
        const auto own = vorbisEncoderSettingFor(sub.vorbisSetupCrc, sub.rate);
        if (own && own->channels == sub.channels && own->rate == sub.rate)
            return own;
    }
    // Near the quality the bank's own setup was made at; a setup the rules do not make
    // says nothing of it, and the encoder's middle quality is taken.
    std::optional<float> quality;
    if (sub.hasVorbisSetupCrc)
        quality = vorbisSetupQuality(sub.vorbisSetupCrc, sub.rate);
    return pickVorbisEncoderSetting(
        static_cast<int>(sub.channels), sub.rate, quality.value_or(0.5f));
}

bool vorbisReplaceFormat(const SubSoundInfo& sub, ReplaceFormat& out, RebuildError& error)
{
    const std::optional<VorbisEncoderSetting> setting = vorbisSettingFor(sub);
    if (!setting) {
        error = {ENGINE_ERR_FORMAT,
            "new Vorbis audio of " + std::to_string(sub.channels)
                + " channels cannot be encoded here: the stock encoder makes setups the game's "
                  "runtime knows for 1 and 2 channels only"};
        return false;
    }
    if (!vorbisEnc()) {
        error = {ENGINE_ERR_FORMAT,
            "new Vorbis audio cannot be encoded: libvorbisenc (libvorbisenc.so.2) is not "
            "installed"};
        return false;
    }
    out = {setting->rate, sub.channels, {}};
    if (sub.hasVorbisSetupCrc && setting->crc == sub.vorbisSetupCrc)
        return true;
    out.note = (sub.hasVorbisSetupCrc ? "Vorbis setup " + hex(sub.vorbisSetupCrc)
                           + " is not one the stock encoder makes"
                                      : std::string("the sub-sound names no Vorbis setup"))
        + ": encoded with setup " + hex(setting->crc) + " at quality "
        + qualityText(setting->quality);
    if (setting->rate != sub.rate)
        out.note += ", the rate changed from " + std::to_string(sub.rate) + " to "
            + std::to_string(setting->rate) + " Hz";
    return true;
}

bool encodeVorbis(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError& error)
{
    const std::optional<VorbisEncoderSetting> setting = vorbisSettingFor(sub);
    const VorbisEncApi* api = vorbisEnc();
    if (!setting || !api) {
        ReplaceFormat format;
        return vorbisReplaceFormat(sub, format, error); // gives the reason
    }
    const int channels = setting->channels;
    VorbisEncoder enc;
    if (api->initVbr(&enc.info, channels, static_cast<long>(setting->rate), setting->quality)
        != 0) {
        error = {ENGINE_ERR_FORMAT,
            "libvorbisenc refused the setting of setup " + hex(setting->crc) + " ("
                + std::to_string(channels) + " channels, " + std::to_string(setting->rate)
                + " Hz, quality " + qualityText(setting->quality) + ")"};
        return false;
    }
    vorbis_analysis_init(&enc.dsp, &enc.info);
    vorbis_block_init(&enc.dsp, &enc.block);
    enc.analysing = true;
    ogg_packet identification, comment, setup;
    vorbis_analysis_headerout(&enc.dsp, &enc.comment, &identification, &comment, &setup);
    const std::uint32_t made = crc32({setup.packet, static_cast<std::size_t>(setup.bytes)});
    if (made != setting->crc) {
        error = {ENGINE_ERR_FORMAT,
            "the installed libvorbisenc makes setup " + hex(made) + " where setup "
                + hex(setting->crc)
                + " was expected, so the game's runtime could not decode the new sound"};
        return false;
    }

    bool tooLarge = false;
    const auto drain = [&] {
        while (vorbis_analysis_blockout(&enc.dsp, &enc.block) == 1) {
            vorbis_analysis(&enc.block, nullptr);
            vorbis_bitrate_addblock(&enc.block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&enc.dsp, &packet) == 1) {
                if (packet.bytes <= 0)
                    continue;
                if (packet.bytes >= 0xFFFF) {
                    tooLarge = true;
                    continue;
                }
                out.data.push_back(static_cast<std::uint8_t>(packet.bytes & 0xFF));
                out.data.push_back(static_cast<std::uint8_t>(packet.bytes >> 8));
                out.data.insert(out.data.end(), packet.packet, packet.packet + packet.bytes);
            }
        }
    };
    constexpr std::uint64_t kPiece = 4096;
    const auto width = static_cast<std::size_t>(channels);
    for (std::uint64_t done = 0; done < frames;) {
        const auto n = static_cast<int>(std::min(kPiece, frames - done));
        float** buffer = vorbis_analysis_buffer(&enc.dsp, n);
        const float* in = pcm.data() + done * width;
        for (int i = 0; i < n; ++i)
            for (std::size_t ch = 0; ch < width; ++ch)
                buffer[ch][i] = in[static_cast<std::size_t>(i) * width + ch];
        vorbis_analysis_wrote(&enc.dsp, n);
        drain();
        done += static_cast<std::uint64_t>(n);
    }
    vorbis_analysis_wrote(&enc.dsp, 0);
    drain();
    if (tooLarge) {
        error = {ENGINE_ERR_FORMAT,
            "a Vorbis packet of the new sound is larger than the 65534 bytes a bank's packet "
            "size can say"};
        return false;
    }
    out.hasVorbisSetupCrc = true;
    out.vorbisSetupCrc = made;
    return true;
}

} // namespace

// Data given already encoded is refused: it needs the setup only the encoder knows.
extern constinit const EncoderEntry kVorbisEncoder{
    Codec::Vorbis, encodeVorbis, vorbisReplaceFormat, nullptr, false};

} // namespace cve
