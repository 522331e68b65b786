// The plain work of extracting sub-sounds, with nothing of the engine's interface, handles,
// streams or the command line's naming and checks: the bank's headers read, the frames
// found, each sub-sound decoded by the libraries themselves into one reused 256 KiB buffer
// and written to OUT/<bank>_<index>.wav with 256 KiB writes. The PCM is the same as the
// engine's, so the files can be compared too.
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/byte_source.h"
#include "codecs/decoder.h"
#include "codecs/mpeg_frames.h"
#include "codecs/vorbis_setup.h"

namespace {

// Both the flush size of Output and its buffer reservation; every write to the file but the last
// is this size.
constexpr std::size_t kPiece = 256 * 1024;

// Writes the WAV header, then PCM through a buffer flushed 256 KiB at a time.
class Output {
public:
    // Builds the 44-byte PCM WAV header in the buffer, little-endian; bytes is the data chunk
    // size, and RIFF's size is 36 more. For 44.1 kHz stereo 16-bit, the byte rate is 44100 * 2 *
    // 16 / 8 = 176 400.
    Output(const std::string& path, std::uint32_t channels, std::uint32_t bits, std::uint32_t rate,
        std::uint64_t bytes)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        buffer_.reserve(kPiece);
        const auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                buffer_.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        const auto put16 = [&](std::uint32_t v) {
            buffer_.push_back(static_cast<unsigned char>(v));
            buffer_.push_back(static_cast<unsigned char>(v >> 8));
        };
        const auto tag = [&](const char* t) { buffer_.insert(buffer_.end(), t, t + 4); };
        tag("RIFF");
        put32(static_cast<std::uint32_t>(36 + bytes));
        tag("WAVE");
        tag("fmt ");
        put32(16);
        put16(1);
        put16(channels);
        put32(rate);
        put32(rate * channels * bits / 8);
        put16(channels * bits / 8);
        put16(bits);
        tag("data");
        put32(static_cast<std::uint32_t>(bytes));
    }
    // Unflushed PCM reaches the file only here, so the file is complete only once the Output is
    // destroyed.
    ~Output()
    {
        flush();
        ::close(fd_);
    }
    // If open failed, fd_ is -1; callers must check this before writing.
    bool ok() const { return fd_ >= 0; }
    // Copies into the buffer until it holds kPiece bytes, then flushes. Example: with the 44
    // header bytes buffered, a 300 000-byte write flushes after 262 100 bytes and leaves 37 900
    // buffered.
    void write(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const std::size_t n = std::min(size, kPiece - buffer_.size());
            buffer_.insert(buffer_.end(), p, p + n);
            p += n;
            size -= n;
            if (buffer_.size() == kPiece)
                flush();
        }
    }

private:
    void flush()
    {
        // A failed write is reported through perror only; the buffer is cleared either way.
        if (!buffer_.empty() && ::write(fd_, buffer_.data(), buffer_.size()) < 0)
            std::perror("write");
        buffer_.clear();
    }
    int fd_;
    std::vector<unsigned char> buffer_;
};

// An empty vector stands for a failed read; the decoders below then find no frames or packets.
std::vector<std::uint8_t> dataOf(const cve::ByteSource& source, const cve::SubSoundInfo& info)
{
    std::vector<std::uint8_t> data(info.dataSize);
    if (!source.read(info.dataOffset, data.data(), data.size()))
        data.clear();
    return data;
}

void mpeg(const cve::SubSoundInfo& info, const std::vector<std::uint8_t>& data, Output& out)
{
    // The static makes mpg123_init run once, on the first MPEG sub-sound.
    static const int init = mpg123_init();
    (void)init;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    // Turning off gapless and auto-resample leaves frames untrimmed at their own rate; the frame
    // target below bounds the output instead.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(h, MPG123_ADD_FLAGS,
        MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_FORCE_ENDIAN, 0.0);
    // Clears every format, then allows only signed 16-bit at every rate mpg123 supports, with mono
    // or stereo as the sub-sound has.
    mpg123_format_none(h);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(
            h, rates[i], info.channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    // Bytes still owed to the WAV data chunk; decoded output is capped at it, and any shortfall is
    // padded with silence after the loop.
    std::uint64_t left = info.frames * info.channels * 2;
    for (const cve::MpegFrame& f : cve::findMpegFrames(info, data).frames) {
        if (left == 0)
            break;
        mpg123_feed(h, data.data() + f.offset, f.size);
        for (;;) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int ret = mpg123_decode_frame(h, &num, &audio, &bytes);
            if (bytes > 0) {
                const std::size_t n = std::min<std::uint64_t>(bytes, left);
                out.write(audio, n);
                left -= n;
            }
            // Only MPG123_OK and MPG123_NEW_FORMAT keep draining; a need-more return or an error
            // moves on to feed the next frame.
            if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT)
                break;
        }
    }
    mpg123_delete(h);
    const std::vector<unsigned char> silence(64 * 1024, 0);
    for (; left > 0; left -= std::min<std::uint64_t>(left, silence.size()))
        out.write(silence.data(), std::min<std::uint64_t>(left, silence.size()));
}

ogg_packet packetOf(const unsigned char* bytes, long size, std::int64_t number)
{
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(bytes);
    p.bytes = size;
    // Only packet 0 is marked as the beginning of stream.
    p.b_o_s = number == 0;
    p.granulepos = -1;
    p.packetno = number;
    return p;
}

void vorbis(const cve::SubSoundInfo& info, const std::vector<std::uint8_t>& data, Output& out)
{
    // Without a setup found by this CRC, the file keeps only its WAV header.
    const auto setup = cve::findVorbisSetup(info.vorbisSetupCrc);
    if (!setup)
        return;
    // Vorbis identification header: packet type 1, "vorbis", version 0, channel count, then the
    // rate in little-endian order.
    std::vector<unsigned char> ident
        = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, static_cast<unsigned char>(info.channels)};
    for (int i = 0; i < 4; ++i)
        ident.push_back(static_cast<unsigned char>(info.rate >> (8 * i)));
    // The 12 zero bytes are the three bitrate fields; then come the blocksize byte from the setup
    // and the framing bit.
    ident.insert(ident.end(), 12, 0);
    ident.push_back(setup->blocksizes);
    ident.push_back(1);
    // Comment header with a zero-length vendor string, no comments and the framing bit.
    const unsigned char comment[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    ogg_packet p = packetOf(ident.data(), static_cast<long>(ident.size()), 0);
    vorbis_synthesis_headerin(&vi, &vc, &p);
    p = packetOf(comment, sizeof comment, 1);
    vorbis_synthesis_headerin(&vi, &vc, &p);
    p = packetOf(setup->bytes.data(), static_cast<long>(setup->bytes.size()), 2);
    vorbis_synthesis_headerin(&vi, &vc, &p);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_synthesis_init(&dsp, &vi);
    vorbis_block_init(&dsp, &block);
    std::vector<std::int16_t> run;
    std::uint64_t left = info.frames;
    // Audio packets are numbered from 3, after the three header packets.
    std::int64_t number = 3;
    // Packets are stored as a 2-byte little-endian length followed by that many bytes. A zero or
    // 0xFFFF length, or one longer than what remains, ends decoding.
    for (std::size_t pos = 0; pos + 2 <= data.size() && left > 0;) {
        const std::size_t size = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        if (size == 0 || size == 0xFFFF || size > data.size() - pos)
            break;
        p = packetOf(data.data() + pos, static_cast<long>(size), number++);
        pos += size;
        // A packet that fails to decode is skipped, but its number has already been used.
        if (vorbis_synthesis(&block, &p) != 0 || vorbis_synthesis_blockin(&dsp, &block) != 0)
            continue;
        float** pcm = nullptr;
        int frames = 0;
        while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(frames, left));
            run.resize(take * info.channels);
            for (std::size_t i = 0; i < take; ++i) {
                for (std::uint32_t c = 0; c < info.channels; ++c) {
                    // Scaled and clamped to 16 bits; for example, 1.2f gives 39 320.4, written as
                    // 32767.
                    float v = pcm[c][i] * 32767.0f;
                    v = v < 32767.0f ? v : 32767.0f;
                    v = v > -32768.0f ? v : -32768.0f;
                    run[i * info.channels + c] = static_cast<std::int16_t>(v);
                }
            }
            out.write(run.data(), run.size() * 2);
            left -= take;
            // Every frame returned is consumed, including those beyond the frame target, so the
            // loop ends once it is reached.
            vorbis_synthesis_read(&dsp, frames);
        }
    }
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    const std::vector<unsigned char> silence(64 * 1024, 0);
    for (std::uint64_t bytes = left * info.channels * 2; bytes > 0;) {
        const std::size_t n = std::min<std::uint64_t>(bytes, silence.size());
        out.write(silence.data(), n);
        bytes -= n;
    }
}

void extract(const cve::ByteSource& source, cve::SubSoundInfo info, const std::string& path)
{
    if (!cve::decodes(info.codec))
        return;
    const std::vector<std::uint8_t> data = dataOf(source, info);
    // The header size and the padding of both decoders follow this frame count, not the stored
    // one.
    info.frames = cve::framesToDecode(info, data);
    const std::uint32_t bits = cve::outputBits(info.codec);
    Output out(path, info.channels, bits, info.rate, info.frames * info.channels * bits / 8);
    if (!out.ok())
        return;
    // Little-endian PCM16 is copied as stored, capped at the bytes that were read.
    if (info.codec == cve::Codec::Pcm16 && !info.bigEndian) {
        const std::uint64_t bytes = info.frames * info.channels * 2;
        out.write(data.data(), std::min<std::uint64_t>(bytes, data.size()));
    } else if (info.codec == cve::Codec::Mpeg && info.channels <= 2) {
        mpeg(info, data, out);
    } else if (info.codec == cve::Codec::Vorbis) {
        vorbis(info, data, out);
    } else {
        cve::PcmData pcm; // the engine's own loops for the rest
        // On a decode failure, the file keeps only its WAV header.
        if (cve::decodeWhole(info, cve::SoundData(data), pcm) == ENGINE_OK)
            out.write(pcm.bytes.data(), pcm.bytes.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool all = false;
    std::string outDir = ".";
    std::vector<std::string> banks;
    // Only --all and -o DIR are options; any other argument, including an unknown flag, is taken
    // as a bank path.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--all")
            all = true;
        else if (arg == "-o" && i + 1 < argc)
            outDir = argv[++i];
        else
            banks.push_back(arg);
    }
    std::filesystem::create_directories(outDir);
    for (const std::string& bank : banks) {
        std::shared_ptr<cve::ByteSource> source;
        cve::BankInfo info;
        // A bank that cannot be opened or read is skipped without a message.
        if (cve::openFileSource(bank.c_str(), source) != ENGINE_OK
            || cve::readBank(*source, info) != ENGINE_OK)
            continue;
        const std::string stem = std::filesystem::path(bank).stem().string();
        // Without --all, only sub-sound 0 is extracted, and a bank without sub-sounds produces no
        // file.
        const std::size_t count
            = all ? info.subSounds.size() : std::min<std::size_t>(1, info.subSounds.size());
        for (std::size_t i = 0; i < count; ++i)
            extract(
                *source, info.subSounds[i], outDir + "/" + stem + "_" + std::to_string(i) + ".wav");
    }
    return 0;
}
