// The picture of a sub-sound: the lowest and highest sample of each of a fixed number of
// stretches of it, made by decoding it a piece at a time through the engine's own calls,
// so that what it holds does not grow with the sound's length.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "soundengine/soundengine.h"

/// How many stretches a sub-sound is cut into: more than a strip of any screen is wide.
inline constexpr int PeakBuckets = 4096;

struct Peaks {
    /// Bucket i covers frames [i * frames / count, (i + 1) * frames / count) of every channel,
    /// full scale -1 .. 1; count = min(PeakBuckets, frames).
    std::vector<float> low, high;
    std::uint64_t frames = 0;
    int rate = 0;
    /// Buckets 0 .. filled - 1 hold their final values; the rest are still being made.
    int filled = 0;
    bool complete = false;
    EngineResult result = ENGINE_OK;
};

/// Makes the peaks of sub-sound `index` of the bank at `path` (the file system's bytes) on an
/// engine system of its own, given `keys` for an encrypted bank; it opens no audio output and
/// touches nothing of Qt or of the program's state, so it may run on any thread. Every so
/// often `partial` gets what is done so far; `cancel` stops it between two pieces (the result
/// is then ENGINE_ERR_CANCELLED).
Peaks ComputePeaks(const std::string& path, int index, const std::vector<std::string>& keys,
    const std::atomic<bool>& cancel, const std::function<void(const Peaks&)>& partial = {});
