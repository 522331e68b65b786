#include "codecs/vorbis_setup.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace cve {

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

// Offset of the block size byte in an identification header.
constexpr std::size_t kBlocksizeByte = 28;

std::vector<std::uint8_t> packetBytes(const ogg_packet& packet)
{
    if (packet.packet == nullptr || packet.bytes <= 0)
        return {};
    return {packet.packet, packet.packet + packet.bytes};
}

float gridQuality(int step)
{
    return static_cast<float>(step / 100.0);
}

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        c = kCrcTable[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

const VorbisSetupSetting* findKnownVorbisSetup(std::uint32_t crc)
{
    const auto table = knownVorbisSetups();
    const auto it = std::lower_bound(table.begin(), table.end(), crc,
        [](const VorbisSetupSetting& s, std::uint32_t c) { return s.crc < c; });
    return it != table.end() && it->crc == crc ? &*it : nullptr;
}

bool makeVorbisEncoderHeaders(
    int channels, long rate, float quality, VorbisEncoderHeaders& out, bool twoStep)
{
    vorbis_info info;
    vorbis_info_init(&info);
    const int setUp = twoStep ? (vorbis_encode_setup_vbr(&info, channels, rate, quality) == 0
                              ? vorbis_encode_setup_init(&info)
                              : -1)
                              : vorbis_encode_init_vbr(&info, channels, rate, quality);
    if (setUp != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    bool made = false;
    if (vorbis_analysis_init(&dsp, &info) == 0) {
        ogg_packet identification, commentPacket, setup;
        if (vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &setup)
            == 0) {
            out.identification = packetBytes(identification);
            out.setup = packetBytes(setup);
            made = !out.setup.empty();
        }
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return made;
}

std::optional<VorbisSetupSetting> vorbisSetupSetting(int channels, long rate, float quality)
{
    VorbisEncoderHeaders headers;
    if (!makeVorbisEncoderHeaders(channels, rate, quality, headers)
        || headers.identification.size() <= kBlocksizeByte)
        return std::nullopt;
    return VorbisSetupSetting{crc32(headers.setup), static_cast<std::uint8_t>(channels),
        static_cast<std::uint32_t>(rate), quality, headers.identification[kBlocksizeByte]};
}

bool sweepVorbisQualities(int channels, long rate,
    const std::function<bool(const VorbisSetupSetting&)>& found,
    std::optional<std::chrono::steady_clock::time_point> deadline)
{
    struct Point {
        float quality;
        std::uint32_t crc;
    };
    bool stopped = false;
    const auto tryQuality = [&](float quality) -> std::optional<Point> {
        if (stopped || (deadline && std::chrono::steady_clock::now() > *deadline)) {
            stopped = true;
            return std::nullopt;
        }
        const auto setting = vorbisSetupSetting(channels, rate, quality);
        if (!setting)
            return std::nullopt;
        if (found(*setting))
            stopped = true;
        return Point{quality, setting->crc};
    };

    std::vector<Point> grid;
    for (int step = kVorbisQualityFirstStep; step <= kVorbisQualityLastStep && !stopped; ++step) {
        if (const auto point = tryQuality(gridQuality(step)))
            grid.push_back(*point);
    }

    // Bisection keeps both halves wherever the middle differs from an end, so a setup that
    // lives only in a narrow band between two grid points is still met.
    const std::function<void(Point, Point)> refine = [&](Point lo, Point hi) {
        if (stopped || hi.quality - lo.quality <= kVorbisQualityResolution)
            return;
        const float mid = lo.quality + (hi.quality - lo.quality) / 2.0f;
        const auto point = tryQuality(mid);
        if (!point)
            return;
        if (point->crc != lo.crc)
            refine(lo, *point);
        if (point->crc != hi.crc)
            refine(*point, hi);
    };
    for (std::size_t i = 1; i < grid.size() && !stopped; ++i) {
        if (grid[i - 1].crc != grid[i].crc)
            refine(grid[i - 1], grid[i]);
    }
    return !stopped;
}

namespace {

// Every setup header one channel count and rate can make, as far as the searches got.
struct PairSearch {
    std::mutex mutex;
    bool complete = false; ///< a search ran to its end: `found` is all there is
    std::map<std::uint32_t, VorbisSetupSetting> found;
};

struct SetupCache {
    std::mutex mutex;
    std::map<std::uint32_t, std::shared_ptr<const VorbisSetupPacket>> headers;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<PairSearch>> searches;
};

SetupCache& cache()
{
    static SetupCache instance;
    return instance;
}

std::atomic<std::int64_t> searchBudgetMs{4000};
// The searches made for one bank together stop after this many single budgets, so that a
// bank full of odd rates cannot hold a run up for long.
constexpr std::int64_t kSearchesPerBank = 8;
thread_local std::int64_t* allowanceSpentMs = nullptr;

// Rebuilt headers are a few kilobytes each; a run meets few distinct ones.
constexpr std::size_t kMaxCachedHeaders = 64;

// One sweep per channel count and rate serves every CRC asked of it afterwards.
std::optional<VorbisSetupSetting> searchSetting(
    std::uint32_t crc, std::uint32_t channels, std::uint32_t rate)
{
    if (channels < 1 || channels > 255 || rate < 1 || rate > 1'000'000)
        return std::nullopt;
    SetupCache& c = cache();
    std::shared_ptr<PairSearch> search;
    {
        const std::lock_guard lock(c.mutex);
        auto& entry = c.searches[{channels, rate}];
        if (!entry)
            entry = std::make_shared<PairSearch>();
        search = entry;
    }
    // One thread sweeps a pair; others asking about it wait for its answer.
    const std::lock_guard searchLock(search->mutex);
    if (const auto it = search->found.find(crc); it != search->found.end())
        return it->second;
    if (search->complete)
        return std::nullopt;
    std::int64_t budget = searchBudgetMs.load();
    if (allowanceSpentMs)
        budget = std::min(budget, kSearchesPerBank * searchBudgetMs.load() - *allowanceSpentMs);
    if (budget <= 0)
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    search->complete = sweepVorbisQualities(
        static_cast<int>(channels), static_cast<long>(rate),
        [&](const VorbisSetupSetting& s) {
            search->found.emplace(s.crc, s);
            return false;
        },
        start + std::chrono::milliseconds(budget));
    if (allowanceSpentMs)
        *allowanceSpentMs += std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start)
                                 .count();
    if (const auto it = search->found.find(crc); it != search->found.end())
        return it->second;
    return std::nullopt;
}

} // namespace

std::shared_ptr<const VorbisSetupPacket> vorbisSetupHeader(
    std::uint32_t crc, std::uint32_t channels, std::uint32_t rate)
{
    SetupCache& c = cache();
    {
        const std::lock_guard lock(c.mutex);
        if (const auto it = c.headers.find(crc); it != c.headers.end())
            return it->second;
    }
    std::optional<VorbisSetupSetting> setting;
    if (const VorbisSetupSetting* known = findKnownVorbisSetup(crc))
        setting = *known;
    else
        setting = searchSetting(crc, channels, rate);
    if (!setting)
        return nullptr;

    VorbisEncoderHeaders headers;
    if (!makeVorbisEncoderHeaders(setting->channels, setting->rate, setting->quality, headers)
        || crc32(headers.setup) != crc || headers.identification.size() <= kBlocksizeByte)
        return nullptr;
    auto header = std::make_shared<const VorbisSetupPacket>(
        VorbisSetupPacket{std::move(headers.setup), headers.identification[kBlocksizeByte]});
    const std::lock_guard lock(c.mutex);
    if (c.headers.size() >= kMaxCachedHeaders)
        c.headers.clear();
    return c.headers.emplace(crc, std::move(header)).first->second;
}

void setVorbisSearchBudget(std::chrono::milliseconds budget)
{
    searchBudgetMs.store(budget.count());
}

VorbisSearchAllowance::VorbisSearchAllowance(std::int64_t& spentMs)
    : previous_(allowanceSpentMs)
{
    allowanceSpentMs = &spentMs;
}

VorbisSearchAllowance::~VorbisSearchAllowance()
{
    allowanceSpentMs = previous_;
}

void clearVorbisSetupCache()
{
    SetupCache& c = cache();
    const std::lock_guard lock(c.mutex);
    c.headers.clear();
    c.searches.clear();
}

} // namespace cve
