// The Ogg pages made for the Ogg writer, held to libogg's: the same packets given in the same
// way make the same bytes, page for page, CRCs included.
#include "export/OggPages.h"

#include <ogg/ogg.h>

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using corvane::OggPage;
using corvane::OggPager;

namespace {

struct Step {
    std::size_t size;
    std::int64_t granule;
    bool last = false;
    bool flushAfter = false; ///< every page of what is held, as after a header
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

std::vector<std::uint8_t> PacketBytes(std::size_t size, std::size_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    }
    return bytes;
}

constexpr int kSerial = 0x1234ABCD;

std::vector<std::vector<std::uint8_t>> LiboggPages(const std::vector<Step>& steps)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, kSerial);
    std::vector<std::vector<std::uint8_t>> pages;
    const auto take = [&](const ogg_page& page) {
        std::vector<std::uint8_t> bytes(page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        pages.push_back(std::move(bytes));
    };
    for (std::size_t n = 0; n < steps.size(); ++n) {
        std::vector<std::uint8_t> bytes = PacketBytes(steps[n].size, n);
        ogg_packet packet{};
        packet.packet = bytes.data();
        packet.bytes = static_cast<long>(bytes.size());
        packet.b_o_s = n == 0;
        packet.e_o_s = steps[n].last;
        packet.granulepos = steps[n].granule;
        packet.packetno = static_cast<ogg_int64_t>(n);
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        if (steps[n].flushAfter) {
            while (ogg_stream_flush(&stream, &page) != 0) {
                take(page);
            }
        }
        while (ogg_stream_pageout(&stream, &page) != 0) {
            take(page);
        }
    }
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) {
        take(page);
    }
    ogg_stream_clear(&stream);
    return pages;
}

std::vector<std::vector<std::uint8_t>> PagerPages(const std::vector<Step>& steps)
{
    OggPager pager(kSerial);
    std::vector<std::vector<std::uint8_t>> pages;
    const auto take = [&](const OggPage& page) {
        std::vector<std::uint8_t> bytes(page.header.begin(), page.header.end());
        bytes.insert(bytes.end(), page.body.begin(), page.body.end());
        pages.push_back(std::move(bytes));
    };
    for (std::size_t n = 0; n < steps.size(); ++n) {
        pager.Add(PacketBytes(steps[n].size, n), steps[n].granule, steps[n].last);
        OggPage page;
        if (steps[n].flushAfter) {
            while (pager.Flush(page)) {
                take(page);
            }
        }
        while (pager.PageOut(page)) {
            take(page);
        }
    }
    OggPage page;
    while (pager.Flush(page)) {
        take(page);
    }
    return pages;
}

// An Ogg Vorbis file as the writer lays it out: the identification header alone, the
// comment and setup headers flushed, then audio packets of `sizes`, the last one ending
// the stream.
std::vector<Step> VorbisLike(const std::vector<std::size_t>& sizes)
{
    std::vector<Step> steps = {{30, 0, false, true}, {60, 0, false, false}, {3927, 0, false, true}};
    std::int64_t granule = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        granule += 512;
        steps.push_back({sizes[i], granule, i + 1 == sizes.size(), false});
    }
    return steps;
}

std::vector<std::size_t> Sizes(std::size_t count, std::size_t least, std::size_t spread)
{
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        sizes.push_back(least + (i * 7919) % spread);
    }
    return sizes;
}

class OggPagesMatchLibogg : public testing::TestWithParam<Case> { };

TEST_P(OggPagesMatchLibogg, PageForPage)
{
    const auto expected = LiboggPages(GetParam().steps);
    const auto made = PagerPages(GetParam().steps);
    ASSERT_EQ(made.size(), expected.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(made[i], expected[i]) << "page " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, OggPagesMatchLibogg,
    testing::Values(
        // Packets of a few hundred bytes: pages cut past 4096 bytes after four packets.
        Case{"typical", VorbisLike(Sizes(400, 80, 600))},
        // Packets of a few bytes: pages cut at 255 segments.
        Case{"tiny", VorbisLike(Sizes(700, 1, 12))},
        // Fewer than four packets past 4096 bytes wait for the fourth; one packet larger than
        // a page's 255 segments goes on over pages marked as continued.
        Case{"large", VorbisLike({1500, 1400, 1300, 1200, 5000, 70000, 90, 66000, 30})},
        // Sizes of whole 255s end in a segment of 0; a packet of no bytes is one such segment.
        Case{"whole segments", VorbisLike({255, 510, 765, 0, 254, 256, 255 * 255, 255 * 254})},
        // No audio: the headers' page ends the stream.
        Case{"headers only", {{30, 0, false, true}, {60, 0, false, false}, {3927, 0, true, true}}},
        // Packets that end no page position of their own.
        Case{"no granules",
            {{30, 0, false, true}, {200, -1}, {5000, -1}, {300, 900}, {40, -1, true}}}),
    [](const testing::TestParamInfo<Case>& param) {
        std::string name = param.param.name;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

} // namespace
