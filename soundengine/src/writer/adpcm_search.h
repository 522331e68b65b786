// The search the ADPCM encoders share: every predictor and shift of a stretch of samples
// tried by the decoder's own arithmetic, the one with the least squared error kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace cve {

/// What the decoder makes of one value: the history it keeps and the sample it plays.
template <typename History> struct AdpcmDecoded {
    History history{};
    std::int32_t played = 0;
};

/// Codes the `N` samples `x` from history (h1, h2) into `values` (-8..7): each the one of
/// `guess(target, h1, h2)` and its two neighbours whose `decode(value, h1, h2)` (an
/// AdpcmDecoded, by the decoder's own arithmetic) plays nearest the target, the decoder's
/// history carried on. Gives the squared error, stopping once it passes `bound`; the history
/// after the stretch goes to (endH1, endH2).
template <std::size_t N, typename History, typename Guess, typename Decode>
std::int64_t codeStretch(const std::int16_t* x, History h1, History h2, std::int64_t bound,
    std::int8_t* values, History& endH1, History& endH2, Guess&& guess, Decode&& decode)
{
    std::int64_t error = 0;
    for (std::size_t n = 0; n < N; ++n) {
        std::int64_t v = std::clamp<std::int64_t>(guess(x[n], h1, h2), -8, 7);
        AdpcmDecoded<History> got = decode(v, h1, h2);
        // The decoders floor: a neighbour of the nearest guess may play nearer.
        for (const std::int64_t other : {v - 1, v + 1}) {
            if (other < -8 || other > 7)
                continue;
            const AdpcmDecoded<History> t = decode(other, h1, h2);
            if (std::abs(t.played - x[n]) < std::abs(got.played - x[n])) {
                got = t;
                v = other;
            }
        }
        const std::int64_t e = got.played - x[n];
        error += e * e;
        if (error >= bound)
            return error;
        values[n] = static_cast<std::int8_t>(v);
        h2 = h1;
        h1 = got.history;
    }
    endH1 = h1;
    endH2 = h2;
    return error;
}

/// The coding of one stretch of `N` samples.
template <std::size_t N, typename History> struct AdpcmCoding {
    std::int64_t error = INT64_MAX;
    unsigned predictor = 0;
    unsigned shift = 0;
    History h1{}; ///< the decoder's history after the stretch
    History h2{};
    std::int8_t values[N] = {};
};

/// Tries each of `predictors` × `shifts` with
/// `code(predictor, shift, bound, values, endH1, endH2)`, which gives the squared error of
/// the stretch (and may stop once it passes `bound`, the best so far); stops at an exact one.
/// `h1`, `h2` are the history the stretch starts from, kept when nothing is better.
template <std::size_t N, typename History, typename Code>
AdpcmCoding<N, History> bestCoding(
    unsigned predictors, unsigned shifts, History h1, History h2, Code&& code)
{
    AdpcmCoding<N, History> best;
    best.h1 = h1;
    best.h2 = h2;
    std::int8_t trial[N];
    for (unsigned p = 0; p < predictors && best.error > 0; ++p) {
        for (unsigned s = 0; s < shifts && best.error > 0; ++s) {
            History e1{};
            History e2{};
            const std::int64_t error = code(p, s, best.error, trial, e1, e2);
            if (error < best.error) {
                best.error = error;
                best.predictor = p;
                best.shift = s;
                best.h1 = e1;
                best.h2 = e2;
                std::copy(trial, trial + N, best.values);
            }
        }
    }
    return best;
}

} // namespace cve
