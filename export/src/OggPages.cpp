#include "export/OggPages.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table k gives the CRC of a byte followed by k zero bytes, so that eight bytes are taken in
// one step.
constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        }
        t[0][i] = r;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
        }
    }
    return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8)
        | p[3];
}

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A page is cut after this much body once it holds four packets, as libogg cuts it.
constexpr std::size_t kNominalBody = 4096;
constexpr std::size_t kMostSegments = 255;

} // namespace

std::uint32_t OggCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t x = crc ^ BigEndian32(p);
        const std::uint32_t y = BigEndian32(p + 4);
        crc = kCrc[7][x >> 24] ^ kCrc[6][(x >> 16) & 0xFF] ^ kCrc[5][(x >> 8) & 0xFF]
            ^ kCrc[4][x & 0xFF] ^ kCrc[3][y >> 24] ^ kCrc[2][(y >> 16) & 0xFF]
            ^ kCrc[1][(y >> 8) & 0xFF] ^ kCrc[0][y & 0xFF];
    }
    for (; n > 0; ++p, --n) {
        crc = (crc << 8) ^ kCrc[0][(crc >> 24) ^ *p];
    }
    return crc;
}

void OggPager::Add(std::span<const std::uint8_t> packet, std::int64_t granule, bool last)
{
    // What earlier pages took goes first, so that what is held stays small.
    if (bodyStart_ > 0) {
        body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(bodyStart_));
        bodyStart_ = 0;
    }
    if (segmentStart_ > 0) {
        const auto taken = static_cast<std::ptrdiff_t>(segmentStart_);
        lacing_.erase(lacing_.begin(), lacing_.begin() + taken);
        granules_.erase(granules_.begin(), granules_.begin() + taken);
        segmentStart_ = 0;
    }
    body_.insert(body_.end(), packet.begin(), packet.end());
    // A segment of 255 for every whole 255 bytes, then one of the rest (0 when none).
    const std::size_t segments = packet.size() / 255 + 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const auto value = static_cast<std::uint16_t>(i + 1 < segments ? 255 : packet.size() % 255);
        lacing_.push_back(static_cast<std::uint16_t>(value | (i == 0 ? 0x100 : 0)));
        granules_.push_back(granule);
    }
    ended_ = ended_ || last;
}

bool OggPager::Make(OggPage& page, bool force)
{
    const std::size_t held = lacing_.size() - segmentStart_;
    const std::size_t most = std::min(held, kMostSegments);
    if (most == 0) {
        return false;
    }
    // The first page, and the last once the last packet is in, are made at once.
    force = force || !firstPageMade_ || ended_;
    const std::uint16_t* lacing = lacing_.data() + segmentStart_;
    std::size_t count = 0;
    std::int64_t granule = -1;
    if (!firstPageMade_) {
        // The first page holds the first packet alone.
        granule = 0;
        while (count < most && (lacing[count] & 0xFF) == 255) {
            ++count;
        }
        count = std::min(count + 1, most);
    } else {
        // A page is due once it is past its nominal size and has just completed its fourth
        // packet or a later one (it ends there), or once it has the most segments a page
        // takes; otherwise only when forced. The segments looked at before are not looked
        // at again: what they gave is kept in scan_.
        bool cut = false;
        for (; scan_.segments < most; ++scan_.segments) {
            if (scan_.body > kNominalBody && scan_.packetJustDone && scan_.packets >= 4) {
                cut = true;
                break;
            }
            const int value = lacing[scan_.segments] & 0xFF;
            scan_.body += static_cast<std::size_t>(value);
            scan_.packetJustDone = value < 255;
            if (scan_.packetJustDone) {
                scan_.granule = granules_[segmentStart_ + scan_.segments];
                ++scan_.packets;
            }
        }
        count = scan_.segments;
        granule = scan_.granule;
        force = force || cut || count == kMostSegments;
    }
    if (!force) {
        return false;
    }

    header_.assign(27 + count, 0);
    std::uint8_t* h = header_.data();
    h[0] = 'O';
    h[1] = 'g';
    h[2] = 'g';
    h[3] = 'S';
    h[5] = static_cast<std::uint8_t>(((lacing[0] & 0x100) ? 0 : 0x01) | (firstPageMade_ ? 0 : 0x02)
        | (ended_ && held == count ? 0x04 : 0));
    PutLittleEndian(h + 6, static_cast<std::uint64_t>(granule), 8);
    PutLittleEndian(h + 14, serial_, 4);
    PutLittleEndian(h + 18, pageNumber_++, 4);
    h[26] = static_cast<std::uint8_t>(count);
    std::size_t bodyBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        h[27 + i] = static_cast<std::uint8_t>(lacing[i] & 0xFF);
        bodyBytes += h[27 + i];
    }
    firstPageMade_ = true;
    scan_ = Scan{};
    page.header = header_;
    page.body = std::span<const std::uint8_t>(body_).subspan(bodyStart_, bodyBytes);
    PutLittleEndian(h + 22, OggCrc(page.body, OggCrc(page.header)), 4);
    segmentStart_ += count;
    bodyStart_ += bodyBytes;
    return true;
}

} // namespace corvane
