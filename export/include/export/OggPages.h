// The pages of one logical Ogg stream made from its packets, as libogg's ogg_stream_pageout
// and ogg_stream_flush lay them out: the same pages, byte for byte, for the same packets, so
// that a file written with either is the same file. Made here rather than by libogg because
// libogg looks through the whole page held so far at every packet and checks each page with a
// CRC a byte at a time; here each packet costs its copy and each page one pass of a CRC eight
// bytes at a time. No Qt in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

/// The Ogg CRC-32 (polynomial 0x04C11DB7, most significant bit first, no reflection, no final
/// inversion) of `bytes`, continuing `crc`.
std::uint32_t OggCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

/// One page: its header (27 bytes and the segment table) and its body, valid until the next
/// call of the OggPager that gave it.
struct OggPage {
    std::span<const std::uint8_t> header;
    std::span<const std::uint8_t> body;
};

class OggPager {
public:
    explicit OggPager(std::uint32_t serial)
        : serial_(serial)
    {
    }

    /// Adds a packet; `granule` is the stream's position at its end (-1: none), `last` marks
    /// the stream's last packet. The first packet added is alone on the first page.
    void Add(std::span<const std::uint8_t> packet, std::int64_t granule, bool last);

    /// The next page when one is due (the first page; a page past 4096 bytes of body that
    /// has just completed its fourth packet or a later one; 255 segments; the stream's end):
    /// libogg's ogg_stream_pageout. False when none is due yet.
    bool PageOut(OggPage& page) { return Make(page, false); }

    /// The next page of what is held, due or not: libogg's ogg_stream_flush. False when
    /// nothing is held.
    bool Flush(OggPage& page) { return Make(page, true); }

private:
    bool Make(OggPage& page, bool force);

    std::uint32_t serial_;
    std::uint32_t pageNumber_ = 0;
    bool firstPageMade_ = false;
    bool ended_ = false; ///< the last packet is in
    // What is held for pages not made yet, from `*Start_` on (the rest was made into pages
    // and is dropped at the next Add).
    std::vector<std::uint8_t> body_;
    std::size_t bodyStart_ = 0;
    /// A segment's lacing value, 0x100 on the first segment of a packet.
    std::vector<std::uint16_t> lacing_;
    /// The granule position of the packet a segment ends.
    std::vector<std::int64_t> granules_;
    std::size_t segmentStart_ = 0;
    /// How far the segments held were looked at for the next page's end, and what they gave.
    struct Scan {
        std::size_t segments = 0;
        std::size_t body = 0;
        int packets = 0; ///< completed
        bool packetJustDone = false; ///< by the last segment looked at
        std::int64_t granule = -1; ///< of the last packet completed
    } scan_;
    std::vector<std::uint8_t> header_;
};

} // namespace corvane
