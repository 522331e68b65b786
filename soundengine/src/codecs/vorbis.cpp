#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "codecs/decoder.h"
#include "codecs/stored.h"
#include "codecs/vorbis_packets.h"
#include "codecs/vorbis_setup.h"

namespace cve {

namespace {

constexpr char kVendor[] = "corvane";

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putSignature(std::vector<std::uint8_t>& out, std::uint8_t type)
{
    out.push_back(type);
    for (const char c : {'v', 'o', 'r', 'b', 'i', 's'})
        out.push_back(static_cast<std::uint8_t>(c));
}

std::vector<std::uint8_t> commentHeader()
{
    std::vector<std::uint8_t> out;
    putSignature(out, 3);
    putU32(out, sizeof kVendor - 1);
    out.insert(out.end(), kVendor, kVendor + sizeof kVendor - 1);
    putU32(out, 0); // no comments
    out.push_back(1); // framing
    return out;
}

ogg_packet packetOf(std::span<const std::uint8_t> bytes, std::int64_t number)
{
    ogg_packet packet{};
    // libvorbis reads packets through a const-less pointer but never writes to them.
    packet.packet = const_cast<unsigned char*>(bytes.data());
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = number == 0 ? 1 : 0;
    packet.granulepos = -1;
    packet.packetno = number;
    return packet;
}

// Scaled by 32767 and truncated toward zero: the reference decodes of real banks match this
// sample for sample (rounding or a 32768 scale leaves about half the samples one off). The
// comparisons are written so that a NaN from a damaged packet ends up in range as well.
inline std::int16_t toPcm16(float sample)
{
    float v = sample * 32767.0f;
    v = v < 32767.0f ? v : 32767.0f;
    v = v > -32768.0f ? v : -32768.0f;
    return static_cast<std::int16_t>(v);
}

// Interleaves `frames` frames of planar float PCM into `out`. Mono and stereo, nearly every
// bank, get loops the compiler can vectorise.
void interleavePcm16(float* const* pcm, std::size_t channels, std::size_t frames, std::int16_t* out)
{
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = toPcm16(pcm[0][i]);
    } else if (channels == 2) {
        const float* left = pcm[0];
        const float* right = pcm[1];
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = toPcm16(left[i]);
            out[2 * i + 1] = toPcm16(right[i]);
        }
    } else {
        for (std::size_t ch = 0; ch < channels; ++ch) {
            for (std::size_t i = 0; i < frames; ++i)
                out[i * channels + ch] = toPcm16(pcm[ch][i]);
        }
    }
}

// libvorbis state for one stream; the destructor releases whatever was set up.
class VorbisStream {
public:
    VorbisStream()
    {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisStream()
    {
        if (blockReady_)
            vorbis_block_clear(&block_);
        if (dspReady_)
            vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    /// Reads the three header packets: enough for blockSize.
    bool readHeaders(std::span<const std::uint8_t> identification,
        std::span<const std::uint8_t> comment, std::span<const std::uint8_t> setup)
    {
        const std::span<const std::uint8_t> headers[] = {identification, comment, setup};
        for (std::int64_t i = 0; i < 3; ++i) {
            ogg_packet packet = packetOf(headers[i], i);
            if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0)
                return false;
        }
        return true;
    }

    /// Reads the header packets. The decoder's tables are made at the first packet decoded,
    /// so that a stream opened only to check a sub-sound (before its packets are copied as
    /// stored) costs no more than reading its headers.
    bool start(std::span<const std::uint8_t> identification, std::span<const std::uint8_t> comment,
        std::span<const std::uint8_t> setup)
    {
        return readHeaders(identification, comment, setup);
    }

    /// Decodes one audio packet; a damaged one is skipped. `emit` receives the PCM it adds.
    template <typename Emit>
    void decode(std::span<const std::uint8_t> bytes, std::int64_t number, Emit&& emit)
    {
        if (!blockReady_ && !prepare())
            throw std::bad_alloc(); // the headers were read, so only memory can be missing
        ogg_packet packet = packetOf(bytes, number);
        if (vorbis_synthesis(&block_, &packet) != 0
            || vorbis_synthesis_blockin(&dsp_, &block_) != 0)
            return;
        float** pcm = nullptr;
        int frames = 0;
        while ((frames = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0) {
            emit(pcm, frames);
            vorbis_synthesis_read(&dsp_, frames);
        }
    }

    /// The block size of an audio packet that starts with `first`; 0 when it is not one.
    /// The first byte holds the audio flag and the mode number (at most six bits).
    std::uint32_t blockSize(std::uint8_t first)
    {
        ogg_packet packet = packetOf({&first, 1}, 3);
        const long size = vorbis_packet_blocksize(&info_, &packet);
        return size > 0 ? static_cast<std::uint32_t>(size) : 0;
    }

private:
    /// The decoder's state and tables, made once.
    bool prepare()
    {
        if (!dspReady_) {
            if (vorbis_synthesis_init(&dsp_, &info_) != 0)
                return false;
            dspReady_ = true;
        }
        if (vorbis_block_init(&dsp_, &block_) != 0)
            return false;
        blockReady_ = true;
        return true;
    }

    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    bool dspReady_ = false;
    bool blockReady_ = false;
};

// The samples as little-endian bytes: themselves on a little-endian machine, else a copy made
// in `scratch`.
std::span<const std::uint8_t> littleEndianBytes(
    std::span<const std::int16_t> samples, [[maybe_unused]] std::vector<std::uint8_t>& scratch)
{
    if constexpr (std::endian::native == std::endian::little) {
        return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()};
    } else {
        scratch.resize(samples.size_bytes());
        std::uint8_t* out = scratch.data();
        for (const std::int16_t sample : samples) {
            const auto u = static_cast<std::uint16_t>(sample);
            *out++ = static_cast<std::uint8_t>(u);
            *out++ = static_cast<std::uint8_t>(u >> 8);
        }
        return {scratch.data(), scratch.size()};
    }
}

// The largest block size the Vorbis format allows (log2 13).
constexpr std::uint64_t kLargestBlock = 8192;

class VorbisPcmStream final : public PcmStream {
public:
    VorbisPcmStream(const SubSoundInfo& info, SoundData data, VorbisSetupPacket setup)
        : PcmStream(info, 16)
        , data_(std::move(data))
        , setup_(std::move(setup))
        , identification_(identificationHeader(info.channels, info.rate, setup_.blocksizes))
    {
    }

    bool start()
    {
        stream_.emplace();
        walker_.emplace(data_);
        number_ = 3;
        written_ = 0;
        return stream_->start(identification_, commentHeader(), setup_.bytes);
    }

private:
    std::span<const std::uint8_t> decodeNext() override
    {
        const std::size_t channels = this->channels();
        // libvorbis holds back the first packet's output (it has nothing to overlap yet);
        // the reference decodes of real banks start right after it and end at the header's
        // length.
        std::size_t taken = 0;
        while (taken == 0 && written_ < frames()) {
            const std::span<const std::uint8_t> packet = walker_->next();
            if (packet.empty())
                return {};
            stream_->decode(packet, number_++, [&](float** pcm, int count) {
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(
                    static_cast<std::uint64_t>(count), frames() - written_));
                if (run_.size() < (taken + take) * channels)
                    run_.resize((taken + take) * channels);
                interleavePcm16(pcm, channels, take, run_.data() + taken * channels);
                taken += take;
                written_ += take;
            });
        }
        if (taken == 0)
            return {};
        return littleEndianBytes({run_.data(), taken * channels}, bytes_);
    }

    void restart() override { start(); }

    SoundData data_;
    VorbisSetupPacket setup_;
    std::vector<std::uint8_t> identification_;
    std::optional<VorbisStream> stream_;
    std::optional<PacketWalker> walker_;
    std::int64_t number_ = 3;
    std::uint64_t written_ = 0; ///< frames decoded so far
    std::vector<std::int16_t> run_;
    std::vector<std::uint8_t> bytes_; ///< big-endian machines only
};

} // namespace

std::vector<std::uint8_t> identificationHeader(
    std::uint32_t channels, std::uint32_t rate, std::uint8_t blocksizes)
{
    std::vector<std::uint8_t> out;
    putSignature(out, 1);
    putU32(out, 0); // version
    out.push_back(static_cast<std::uint8_t>(channels));
    putU32(out, rate);
    for (int i = 0; i < 3; ++i)
        putU32(out, 0); // bitrates: unknown
    out.push_back(blocksizes);
    out.push_back(1); // framing
    return out;
}

namespace {

/// What the engine knows of a Vorbis setup: the setup header and the block size of every
/// audio packet by its first byte (the audio flag and the mode number, at most six bits;
/// 0: no audio packet).
struct VorbisSetupFacts {
    VorbisSetupPacket setup;
    std::array<std::uint32_t, 256> blockSizes{};
};

/// The facts of the setup of sub-sound `info` (its CRC and channel count): the setup is
/// rebuilt and read by libvorbis at the first question of the run and kept; null when the
/// engine has no such setup or libvorbis refuses its headers. Thread-safe.
std::shared_ptr<const VorbisSetupFacts> vorbisSetupFacts(const SubSoundInfo& info)
{
    if (!info.hasVorbisSetupCrc || info.channels == 0 || info.channels > 255 || info.rate == 0)
        return nullptr;
    static std::mutex mutex;
    static std::map<std::pair<std::uint32_t, std::uint32_t>,
        std::shared_ptr<const VorbisSetupFacts>>
        known;
    const std::pair key{info.vorbisSetupCrc, info.channels};
    {
        const std::lock_guard lock(mutex);
        if (const auto found = known.find(key); found != known.end())
            return found->second;
    }
    auto setup = findVorbisSetup(info.vorbisSetupCrc);
    if (!setup)
        return nullptr;
    // The rate is no part of what is read here: libvorbis only asks that it is not 0.
    VorbisStream stream;
    if (!stream.readHeaders(identificationHeader(info.channels, info.rate, setup->blocksizes),
            commentHeader(), setup->bytes))
        return nullptr;
    auto facts = std::make_shared<VorbisSetupFacts>();
    facts->setup = std::move(*setup);
    for (std::size_t first = 0; first < facts->blockSizes.size(); ++first)
        facts->blockSizes[first] = stream.blockSize(static_cast<std::uint8_t>(first));
    const std::lock_guard lock(mutex);
    if (known.size() >= 256)
        known.clear();
    return known.emplace(key, std::move(facts)).first->second;
}

/// What openVorbis checks, from the setup's facts: a stream whose packets are only copied
/// need not be opened.
EngineResult checkStoredVorbis(const SubSoundInfo& info)
{
    if (!vorbisSetupFacts(info))
        return ENGINE_ERR_FORMAT;
    SubSoundInfo bounded = info;
    if (const std::uint64_t limit = decodeFrameLimit(); limit > 0)
        bounded.frames = std::min(bounded.frames, limit);
    return decodedLengthIsReasonable(bounded) ? ENGINE_OK : ENGINE_ERR_MEMORY;
}

std::uint64_t framesHeldByVorbis(const SubSoundInfo& info, SoundData& data)
{
    // What libvorbis makes of the packets the data holds: each audio packet after the first
    // adds a quarter of its own block and a quarter of the one before. Without a known setup,
    // the most any packet can give: half the format's largest block.
    const std::shared_ptr<const VorbisSetupFacts> facts = vorbisSetupFacts(info);
    std::uint64_t frames = 0;
    std::uint64_t previous = 0;
    PacketWalker walker(data);
    for (std::span<const std::uint8_t> packet = walker.next(); !packet.empty();
         packet = walker.next()) {
        if (!facts) {
            frames += kLargestBlock / 2;
            continue;
        }
        const std::uint64_t size = facts->blockSizes[packet[0]];
        if (size == 0)
            continue; // skipped by the decoder as well
        if (previous != 0)
            frames += previous / 4 + size / 4;
        previous = size;
    }
    return frames;
}

EngineResult openVorbis(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    if (!info.hasVorbisSetupCrc || info.channels == 0 || info.channels > 255 || info.rate == 0)
        return ENGINE_ERR_FORMAT;
    auto setup = findVorbisSetup(info.vorbisSetupCrc);
    if (!setup)
        return ENGINE_ERR_FORMAT;
    auto stream = std::make_unique<VorbisPcmStream>(info, std::move(data), std::move(*setup));
    if (!stream->start())
        return ENGINE_ERR_FORMAT;
    if (!decodedLengthIsReasonable(info))
        return ENGINE_ERR_MEMORY;
    out = std::move(stream);
    return ENGINE_OK;
}

int storedAsVorbis(const SubSoundInfo&, SoundData&)
{
    return ENGINE_STORED_VORBIS;
}

/// The identification and rebuilt setup headers, then the packets as stored, each with its
/// block size.
EngineResult readStoredVorbis(
    const SubSoundInfo& info, std::uint64_t, SoundData& data, EnginePacketSink sink, void* context)
{
    const std::shared_ptr<const VorbisSetupFacts> facts = vorbisSetupFacts(info);
    if (!facts)
        return ENGINE_ERR_FORMAT;
    const std::vector<std::uint8_t> identification
        = identificationHeader(info.channels, info.rate, facts->setup.blocksizes);
    if (!givePacket(sink, context, identification)
        || !givePacket(sink, context, facts->setup.bytes))
        return ENGINE_OK;
    PacketWalker walker(data);
    for (std::span<const std::uint8_t> packet = walker.next(); !packet.empty();
         packet = walker.next()) {
        if (!givePacket(sink, context, packet, facts->blockSizes[packet[0]]))
            break;
    }
    return ENGINE_OK;
}

} // namespace

extern constinit const CodecEntry kVorbisCodec{Codec::Vorbis, "VORBIS", openVorbis,
    framesHeldByVorbis, true, 16, storedAsVorbis, readStoredVorbis, checkStoredVorbis};

} // namespace cve
