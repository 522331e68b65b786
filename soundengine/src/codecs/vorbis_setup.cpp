#include "codecs/vorbis_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cve {

namespace {

float gridQuality(int thousandths)
{
    return static_cast<float>(thousandths / 1000.0);
}

VorbisEncoderSetting settingOf(const VorbisEncoderRun& run, int thousandths)
{
    return {run.crc, run.channels, run.rate, gridQuality(thousandths)};
}

int middleOf(const VorbisEncoderRun& run)
{
    return (run.firstThousandths + run.lastThousandths) / 2;
}

} // namespace

std::optional<VorbisSetupPacket> findVorbisSetup(std::uint32_t crc)
{
    const auto table = vorbisSetupTable();
    const auto it = std::lower_bound(table.begin(), table.end(), crc,
        [](const VorbisSetupEntry& e, std::uint32_t c) { return e.crc < c; });
    if (it == table.end() || it->crc != crc)
        return std::nullopt;
    return VorbisSetupPacket{vorbisSetupBytes().subspan(it->offset, it->size), it->blocksizes};
}

std::optional<VorbisEncoderSetting> vorbisEncoderSettingFor(std::uint32_t crc, std::uint32_t rate)
{
    const VorbisEncoderRun* found = nullptr;
    for (const VorbisEncoderRun& run : vorbisEncoderRuns()) {
        if (run.crc == crc && (found == nullptr || (run.rate == rate && found->rate != rate)))
            found = &run;
    }
    if (found == nullptr)
        return std::nullopt;
    return settingOf(*found, middleOf(*found));
}

std::optional<VorbisEncoderSetting> pickVorbisEncoderSetting(
    int channels, std::uint32_t rate, float quality)
{
    if (channels < 1 || channels > 2)
        return std::nullopt;
    constexpr std::uint32_t kRates[] = {32000, 44100, 48000};
    std::uint32_t target = kRates[0];
    for (const std::uint32_t r : kRates) {
        if (std::labs(static_cast<long>(r) - static_cast<long>(rate))
            < std::labs(static_cast<long>(target) - static_cast<long>(rate)))
            target = r;
    }
    const int wanted = std::isfinite(quality)
        ? static_cast<int>(std::lround(std::clamp(quality, 0.0f, 1.0f) * 1000.0f))
        : 500;
    const VorbisEncoderRun* best = nullptr;
    int bestDistance = 0;
    for (const VorbisEncoderRun& run : vorbisEncoderRuns()) {
        if (!run.inEngineTable || run.channels != channels || run.rate != target)
            continue;
        const int distance = wanted < run.firstThousandths ? run.firstThousandths - wanted
            : wanted > run.lastThousandths                 ? wanted - run.lastThousandths
                                                           : 0;
        if (best == nullptr || distance < bestDistance) {
            best = &run;
            bestDistance = distance;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    return settingOf(
        *best, std::clamp(wanted, int{best->firstThousandths}, int{best->lastThousandths}));
}

} // namespace cve
