// Writes the fuzzers' seed inputs: small banks of every version and decoded codec, decoder
// inputs with their 8-byte prefix, and WAV writer inputs. The files are kept in the
// repository; run this again after changing it:
//   make_seeds <repository>/fuzz
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/bank_builder.h"
#include "support/mpeg_frames.h"

using cvetest::Bytes;

namespace {

// Creates the parent folders first, so a seed can go into a folder that does not exist yet.
void write(const std::filesystem::path& file, const Bytes& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Gives fixed filler bytes: byte i is (i * 37 + seed * 101) >> 1, cut to 8 bits. For example, seed
// 1 and i 2 give (74 + 101) >> 1 = 87. Each seed value gives a different sequence, so no two seed
// files share their data.
Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 37 + seed * 101) >> 1);
    return b;
}

// Every FSB5 seed holds two sub-sounds in the same codec: the one under test and a fixed second
// one of 28 frames over 64 pattern bytes. A reader therefore always walks past the first
// sub-sound's data.
Bytes fsb5(std::uint32_t codec, std::uint32_t channelCode, std::uint64_t frames, Bytes data,
    std::vector<cvetest::Fsb5Chunk> chunks = {})
{
    cvetest::Fsb5Bank bank;
    bank.codec = codec;
    bank.subs.push_back({"seed", 8, channelCode, frames, std::move(data), std::move(chunks)});
    bank.subs.push_back({"second", 9, 0, 28, pattern(64, 2), {}});
    return cvetest::buildFsb5(bank);
}

} // namespace

int main(int argc, char** argv)
{
    // Takes exactly one argument, the fuzz folder; anything else prints the usage and returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <repository>/fuzz\n");
        return 2;
    }
    const std::filesystem::path fuzz = argv[1];
    const auto bank = fuzz / "bank" / "seeds";

    cvetest::Fsb4Bank fsb4;
    cvetest::Fsb4Sub pcm;
    pcm.name = "pcm";
    pcm.frames = 64;
    pcm.data = cvetest::pcm16Ramp(64);
    // Two copies of the same sub-sound give the bank two entries.
    fsb4.subs = {pcm, pcm};
    write(bank / "fsb4-pcm16.fsb", cvetest::buildFsb4(fsb4));
    // Reuses the same two sub-sounds with only the version and flags changed, so the FSB3 seed
    // differs from the FSB4 one in its header alone.
    fsb4.version = cvetest::kFsb31;
    fsb4.flags = 0x02;
    write(bank / "fsb3-basic-headers.fsb", cvetest::buildFsb4(fsb4));
    cvetest::Fsb4Bank mpeg4;
    cvetest::Fsb4Sub mp3;
    mp3.name = "mp3";
    // Four times 1152 frames, to match the four frames silentMpegFrames(4) writes.
    mp3.frames = 4 * 1152;
    mp3.mode = cvetest::kModeMpeg;
    mp3.channels = 2;
    mp3.data = cvetest::silentMpegFrames(4);
    mpeg4.subs = {mp3};
    write(bank / "fsb4-mpeg.fsb", cvetest::buildFsb4(mpeg4));

    // The first argument is the codec value the builder stores; each file is named after the codec
    // it is meant to reach.
    write(bank / "fsb5-pcm16.fsb", fsb5(2, 1, 32, cvetest::pcm16Ramp(64)));
    write(bank / "fsb5-pcm8.fsb", fsb5(1, 0, 64, pattern(64, 1)));
    write(bank / "fsb5-pcmfloat.fsb", fsb5(5, 0, 16, pattern(64, 3)));
    write(bank / "fsb5-ima.fsb", fsb5(7, 1, 128, pattern(144, 4)));
    write(bank / "fsb5-ps.fsb", fsb5(8, 0, 112, pattern(64, 5)));
    // The coefficients chunk's payload is two DSP blocks joined, dspBlock(3) followed by
    // dspBlock(-40).
    cvetest::Fsb5Chunk coefficients{7, cvetest::dspBlock(3)};
    const Bytes second = cvetest::dspBlock(-40);
    coefficients.payload.insert(coefficients.payload.end(), second.begin(), second.end());
    write(bank / "fsb5-dsp.fsb", fsb5(6, 1, 56, pattern(64, 13), {coefficients}));
    cvetest::Fsb4Bank dsp4;
    cvetest::Fsb4Sub dsp;
    dsp.name = "dsp";
    dsp.frames = 56;
    dsp.mode = cvetest::kModeGcAdpcm | cvetest::kModeMono;
    dsp.data = pattern(32, 15);
    dsp.extra = cvetest::dspBlock(5);
    dsp4.version = cvetest::kFsb31;
    dsp4.flags = 0x02;
    dsp4.subs = {dsp, dsp};
    write(bank / "fsb3-dsp-basic-headers.fsb", cvetest::buildFsb4(dsp4));
    write(bank / "fsb5-mpeg.fsb", fsb5(11, 1, 4 * 1152, cvetest::silentMpegFrames(4)));
    const cvetest::EncodedVorbis tone = cvetest::encodeTone(1, 44100, 0.4f, 2048);
    // Chunk 11 carries the encoded tone's setup CRC next to its 2048 frames of data.
    write(bank / "fsb5-vorbis.fsb",
        fsb5(15, 0, 2048, tone.data, {cvetest::fsb5U32Chunk(11, tone.info.vorbisSetupCrc)}));

    // Decoder inputs: codec index, channels - 1, frames / 4 (two bytes), frames % 4,
    // layout bits, bank flags, coefficients flag; then the data.
    const auto codecs = fuzz / "codecs" / "seeds";
    // The header is eight bytes. Frames are split into frames / 4 as two bytes, low byte first,
    // and frames % 4. For 4 * 1152 = 4608 that gives 1152 = 0x0480, so the bytes are 0x80, 0x04,
    // then 0. Channels are stored minus one, so 1 .. 256 fit in a byte.
    const auto decoderInput = [](std::uint8_t codec, std::uint8_t channels, std::uint16_t frames,
                                  std::uint8_t layout, const Bytes& data) {
        Bytes b{codec, static_cast<std::uint8_t>(channels - 1),
            static_cast<std::uint8_t>(frames / 4), static_cast<std::uint8_t>(frames / 4 >> 8),
            static_cast<std::uint8_t>(frames % 4), layout, 0x40, 1};
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    write(codecs / "ima-stereo", decoderInput(0, 2, 128, 0, pattern(144, 6)));
    write(codecs / "ima-multichannel", decoderInput(0, 4, 64, 2, pattern(144, 7)));
    write(codecs / "dsp-interleaved", decoderInput(1, 2, 56, 0, pattern(64, 8)));
    write(codecs / "dsp-whole", decoderInput(1, 2, 56, 1, pattern(64, 9)));
    write(codecs / "ps-mono", decoderInput(2, 1, 112, 0, pattern(64, 10)));
    write(codecs / "mpeg-stereo", decoderInput(3, 2, 4 * 1152, 8, cvetest::silentMpegFrames(4)));
    // Asks for 400 stereo frames but supplies only 100 bytes, so the data ends long before the
    // claimed length.
    write(codecs / "pcm16-cut", decoderInput(5, 2, 400, 0, pattern(100, 11)));
    write(codecs / "pcmfloat", decoderInput(7, 1, 16, 0, pattern(64, 12)));
    write(codecs / "fadpcm-stereo", decoderInput(8, 2, 512, 0, pattern(560, 14)));

    // WAV writer inputs: channels, bits, frequency (a float's bits), then PCM.
    const auto wav = fuzz / "wav" / "seeds";
    // Writes three 32-bit fields in the order fuzz_wav reads them; the frequency's bits are copied
    // unchanged.
    const auto wavInput
        = [](std::uint32_t channels, std::uint32_t bits, float frequency, std::size_t pcm) {
              Bytes b;
              cvetest::putU32(b, channels);
              cvetest::putU32(b, bits);
              std::uint32_t raw = 0;
              std::memcpy(&raw, &frequency, sizeof raw);
              cvetest::putU32(b, raw);
              const Bytes data = pattern(pcm, 13);
              b.insert(b.end(), data.begin(), data.end());
              return b;
          };
    write(wav / "mono16", wavInput(0x10, 16, 44100.0f, 64)); // low byte 0x10: also written
    write(wav / "stereo8", wavInput(2, 8, 22050.7f, 30));
    // 2147483648.0f is 2^31. The low byte 0x20 has a zero low nibble, so fuzz_wav also tries to
    // write this format.
    write(wav / "rate-too-high", wavInput(0x20, 32, 2147483648.0f, 8));
    // A first byte of 0 also sends this input down fuzz_wav's file-writing path.
    write(wav / "no-channels", wavInput(0, 16, 8000.0f, 4));
    return 0;
}
