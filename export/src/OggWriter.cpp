#include "export/SoundWriter.h"

#include "AppendBuffer.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <vector>

namespace corvane {

namespace {

// The pages libogg makes, into the file.
void WritePage(AppendBuffer& out, const ogg_page& page)
{
    out.Append(page.header, static_cast<std::size_t>(page.header_len));
    out.Append(page.body, static_cast<std::size_t>(page.body_len));
}

// Any serial number will do; a random one keeps files apart when chained. The generator is
// seeded once a thread, not once a file.
int NewSerial()
{
    thread_local std::minstd_rand random(std::random_device{}());
    return static_cast<int>(random() & 0x7FFFFFFF);
}

ogg_packet PacketOf(std::span<const std::uint8_t> bytes, std::int64_t number)
{
    ogg_packet packet{};
    // libogg and libvorbis read packets through a const-less pointer and never write them.
    packet.packet = const_cast<unsigned char*>(bytes.data());
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = number == 0 ? 1 : 0;
    packet.granulepos = number < 3 ? 0 : -1;
    packet.packetno = number;
    return packet;
}

class OggWriter final : public SoundWriter {
public:
    OggWriter(const std::string& path, const SoundFileFormat& format, int folder)
        : file_(path, folder)
        , frames_(format.frames)
        , comments_(TagComments(format))
    {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
        ogg_stream_init(&stream_, NewSerial());
    }

    ~OggWriter() override
    {
        ogg_stream_clear(&stream_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    OggWriter(const OggWriter&) = delete;
    OggWriter& operator=(const OggWriter&) = delete;

    void Write(std::span<const std::uint8_t> bytes) override { Packet(bytes, std::nullopt); }

    void WritePacket(std::span<const std::uint8_t> bytes, std::uint32_t blockSize) override
    {
        Packet(bytes, blockSize);
    }

    void Finish() override
    {
        if (packets_ < 2) {
            file_.Fail("write", EINVAL); // no headers: no file a decoder could read
        }
        if (packets_ == 2) {
            ReadSetup(); // no audio packet told of it: checked here
            Headers(true); // headers only: the last page is theirs
        } else if (hasHeld_) {
            // The last packet ends the stream at the sound's length, or where the packets
            // end should they hold less.
            Submit(held_, std::min(heldEnd_, frames_), true);
        }
        Flush();
        out_.Flush();
        file_.Commit();
    }

private:
    // `blockSize`: as the caller knows it from the setup, else read here from the headers.
    void Packet(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> blockSize)
    {
        if (packets_ == 0) {
            Identification(bytes);
        } else if (packets_ == 1) {
            setup_.assign(bytes.begin(), bytes.end());
        } else {
            Audio(bytes, blockSize);
        }
        ++packets_;
    }

    void Identification(std::span<const std::uint8_t> bytes)
    {
        ogg_packet packet = PacketOf(bytes, 0);
        if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) {
            file_.Fail("write", EINVAL);
        }
        ogg_stream_packetin(&stream_, &packet);
        Flush(); // alone on the first page
    }

    // The comment and setup headers, on pages of their own before the first audio page.
    void Headers(bool last)
    {
        ogg_packet comment = CommentPacket();
        ogg_packet setup = PacketOf(setup_, 2);
        setup.e_o_s = last ? 1 : 0;
        ogg_stream_packetin(&stream_, &comment);
        ogg_stream_packetin(&stream_, &setup);
        ogg_packet_clear(&comment);
        Flush();
    }

    // The comment header: the vendor libvorbis names and the tags.
    ogg_packet CommentPacket() const
    {
        vorbis_comment tags;
        vorbis_comment_init(&tags);
        for (const std::string& c : comments_) {
            vorbis_comment_add(&tags, c.c_str());
        }
        ogg_packet comment{};
        vorbis_commentheader_out(&tags, &comment);
        comment.packetno = 1;
        vorbis_comment_clear(&tags);
        return comment;
    }

    // The setup as libvorbis reads it, for block sizes nobody gave: once, at the first need.
    void ReadSetup()
    {
        if (setupRead_) {
            return;
        }
        ogg_packet comment = CommentPacket();
        ogg_packet setup = PacketOf(setup_, 2);
        const bool valid = vorbis_synthesis_headerin(&info_, &comment_, &comment) == 0
            && vorbis_synthesis_headerin(&info_, &comment_, &setup) == 0;
        ogg_packet_clear(&comment);
        if (!valid) {
            file_.Fail("write", EINVAL);
        }
        setupRead_ = true;
    }

    void Audio(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> given)
    {
        if (packets_ == 2) {
            if (!given) {
                ReadSetup(); // a setup libvorbis refuses writes no page
            }
            Headers(false);
        }
        if (ended_) {
            return; // past the sound's length: a decoder would cut it anyway
        }
        long block = 0;
        if (given) {
            block = static_cast<long>(*given);
        } else {
            ReadSetup();
            ogg_packet probe = PacketOf(bytes, 3);
            block = vorbis_packet_blocksize(&info_, &probe);
        }
        // The first audio packet makes no samples; each later one a quarter of its own block
        // and a quarter of the one before.
        const std::uint64_t end = previousBlock_ == 0 || block <= 0
            ? heldEnd_
            : heldEnd_ + static_cast<std::uint64_t>(previousBlock_ / 4 + block / 4);
        if (block > 0) {
            previousBlock_ = block;
        }
        if (hasHeld_) {
            Submit(held_, heldEnd_, false);
        }
        held_.assign(bytes.begin(), bytes.end());
        heldNumber_ = packets_ + 1;
        heldEnd_ = end;
        hasHeld_ = true;
        if (frames_ > 0 && end >= frames_) {
            // This packet reaches the end of the sound: it is the last one.
            Submit(held_, frames_, true);
            hasHeld_ = false;
            ended_ = true;
        }
    }

    void Submit(const std::vector<std::uint8_t>& bytes, std::uint64_t granule, bool last)
    {
        ogg_packet packet = PacketOf(bytes, heldNumber_);
        packet.granulepos = static_cast<ogg_int64_t>(granule);
        packet.e_o_s = last ? 1 : 0;
        ogg_stream_packetin(&stream_, &packet);
        // libogg's pageout looks through every segment it holds at each call. Past the first
        // page a page can only be due once it holds more than 4096 bytes of body or 255
        // segments, or at the stream's end, so it is asked only then: the same pages, without
        // the packets of a page being looked through again at every packet.
        if (!last && stream_.body_fill - stream_.body_returned <= 4096
            && stream_.lacing_fill < 255) {
            return;
        }
        ogg_page page;
        while (ogg_stream_pageout(&stream_, &page) != 0) {
            WritePage(out_, page);
        }
    }

    void Flush()
    {
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) {
            WritePage(out_, page);
        }
    }

    AtomicFile file_;
    AppendBuffer out_{file_};
    std::uint64_t frames_;
    std::vector<std::string> comments_;
    vorbis_info info_;
    vorbis_comment comment_;
    ogg_stream_state stream_{};
    std::vector<std::uint8_t> setup_;
    bool setupRead_ = false; ///< by libvorbis, into info_
    std::int64_t packets_ = 0; ///< writes so far
    long previousBlock_ = 0;
    std::vector<std::uint8_t> held_; ///< the latest audio packet, not yet in a page
    std::int64_t heldNumber_ = 0;
    std::uint64_t heldEnd_ = 0; ///< the sample count at the end of the held packet
    bool hasHeld_ = false;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<SoundWriter> OpenOggWriter(
    const std::string& path, const SoundFileFormat& format, int folder)
{
    return std::make_unique<OggWriter>(path, format, folder);
}

} // namespace corvane
