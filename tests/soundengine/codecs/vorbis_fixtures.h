// Vorbis test material: streams encoded on the spot in the bank's packet layout.
#pragma once

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bank/bank.h"
#include "codecs/vorbis_setup.h"

namespace cvetest {

using namespace cve;

/// A stream as a bank would hold it, with what libvorbis itself decodes from it.
struct EncodedVorbis {
    SubSoundInfo info;
    std::vector<std::uint8_t> data; ///< u16-size-prefixed audio packets
    std::vector<std::vector<std::uint8_t>> packets; ///< the same packets, unprefixed
    std::vector<std::uint8_t> identification, comment, setup; ///< the encoder's own headers
};

inline void appendPacket(std::vector<std::uint8_t>& data, const ogg_packet& packet)
{
    data.push_back(static_cast<std::uint8_t>(packet.bytes & 0xFF));
    data.push_back(static_cast<std::uint8_t>((packet.bytes >> 8) & 0xFF));
    data.insert(data.end(), packet.packet, packet.packet + packet.bytes);
}

/// Encodes `frames` frames of a tone per channel (each channel its own pitch) with the plain
/// VBR setup. The stream ends with a 0 size and padding to 32 bytes, as in a bank.
inline EncodedVorbis encodeTone(int channels, long rate, float quality, std::uint64_t frames)
{
    EncodedVorbis out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, quality);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_packet id, comment, setup;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &setup);
    out.identification.assign(id.packet, id.packet + id.bytes);
    out.comment.assign(comment.packet, comment.packet + comment.bytes);
    out.setup.assign(setup.packet, setup.packet + setup.bytes);

    const auto drain = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
                appendPacket(out.data, packet);
                out.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
        }
    };
    constexpr std::uint64_t kChunk = 1024;
    for (std::uint64_t done = 0; done < frames;) {
        const auto n = static_cast<int>(std::min(kChunk, frames - done));
        float** buffer = vorbis_analysis_buffer(&vd, n);
        for (int ch = 0; ch < channels; ++ch) {
            for (int i = 0; i < n; ++i) {
                const double t = static_cast<double>(done + static_cast<std::uint64_t>(i))
                    / static_cast<double>(rate);
                buffer[ch][i]
                    = static_cast<float>(0.5 * std::sin(t * 2.0 * M_PI * (220.0 + 110.0 * ch)));
            }
        }
        vorbis_analysis_wrote(&vd, n);
        drain();
        done += static_cast<std::uint64_t>(n);
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    out.data.push_back(0);
    out.data.push_back(0);
    out.data.resize((out.data.size() + 31) / 32 * 32, 0);

    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);

    out.info.codec = Codec::Vorbis;
    out.info.channels = static_cast<std::uint32_t>(channels);
    out.info.rate = static_cast<std::uint32_t>(rate);
    out.info.frames = frames;
    out.info.dataSize = out.data.size();
    out.info.hasVorbisSetupCrc = true;
    out.info.vorbisSetupCrc = crc32(out.setup);
    return out;
}

/// A libvorbis float sample as the decoder's 16-bit output holds it.
inline std::int16_t expectedPcm16(float value)
{
    return static_cast<std::int16_t>(std::clamp(value * 32767.0f, -32768.0f, 32767.0f));
}

/// Feeds the encoder's headers and the packets to libvorbis alone; `consume(pcm, frames)`
/// sees each run of planar float PCM it hands out.
template <typename Consume> void runLibvorbis(const EncodedVorbis& stream, Consume&& consume)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    std::int64_t number = 0;
    const auto packetOf = [&](const std::vector<std::uint8_t>& bytes) {
        ogg_packet p{};
        p.packet = const_cast<unsigned char*>(bytes.data());
        p.bytes = static_cast<long>(bytes.size());
        p.b_o_s = number == 0;
        p.granulepos = -1;
        p.packetno = number++;
        return p;
    };
    for (const auto* header : {&stream.identification, &stream.comment, &stream.setup}) {
        ogg_packet p = packetOf(*header);
        vorbis_synthesis_headerin(&vi, &vc, &p);
    }
    vorbis_dsp_state vd;
    vorbis_synthesis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    for (const auto& bytes : stream.packets) {
        ogg_packet p = packetOf(bytes);
        if (vorbis_synthesis(&vb, &p) == 0)
            vorbis_synthesis_blockin(&vd, &vb);
        float** out = nullptr;
        int n = 0;
        while ((n = vorbis_synthesis_pcmout(&vd, &out)) > 0) {
            consume(out, n);
            vorbis_synthesis_read(&vd, n);
        }
    }
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
}

/// What libvorbis alone makes of the stream, as interleaved floats: the first `maxFrames`
/// frames (the header's frame count when 0).
inline std::vector<float> decodeWithLibvorbis(
    const EncodedVorbis& stream, std::uint64_t maxFrames = 0)
{
    std::vector<float> pcm;
    const std::size_t channels = stream.info.channels;
    runLibvorbis(stream, [&](float** out, int n) {
        for (int i = 0; i < n; ++i)
            for (std::size_t ch = 0; ch < channels; ++ch)
                pcm.push_back(out[ch][i]);
    });
    const std::uint64_t frames = maxFrames != 0 ? maxFrames : stream.info.frames;
    pcm.resize(std::min<std::size_t>(pcm.size(), frames * channels));
    return pcm;
}

} // namespace cvetest
