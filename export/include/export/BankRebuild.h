// A bank rebuilt with new sounds in place of some of its sub-sounds: each new sound read in
// the form its sub-sound needs, and the new bank written through an atomic file. Shared by
// the window and the command line; no Qt in here.
#pragma once

#include "export/AudioFileRead.h"

#include "soundengine/soundengine.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

/// Why a rebuild cannot be done; nothing has been written when it is thrown.
class RebuildRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The longest new sound taken, in sample frames.
constexpr std::uint64_t kMostReplacementFrames = (std::uint64_t{1} << 30) - 1;

/// New audio for one sub-sound, read whole and converted to what the sub-sound needs.
struct PreparedReplacement {
    int index = 0;
    std::string name; ///< the sub-sound's, as UTF-8
    std::string file; ///< where the new sound was read from
    AudioFileContents audio; ///< at `rate` and the sub-sound's channel count
    std::string note; ///< what was converted or changes, or ""
    std::uint64_t oldFrames = 0; ///< the length of the sound it replaces
    int rate = 0;

    /// True when the new sound runs longer than the old: the bank's events may cut it.
    bool Longer() const { return audio.frames > oldFrames; }
};

/// Reads `file` for sub-sound `index` of `bank`, which holds `count`, at the rate and channel
/// count Engine_Sound_GetReplaceFormat gives, converted when it has others (said in the
/// note, with the engine's own note). With `read`, its audio was read already (ReadAudioFile)
/// and is taken from there. Throws RebuildRefusal: no such sub-sound, a codec that cannot be
/// encoded here, a file that cannot be read as audio or is too long.
PreparedReplacement PrepareReplacement(EngineSound bank, int count, int index,
    const std::string& file, AudioFileContents* read = nullptr);

/// True when `a` and `b` both exist and are the same file (device and inode), whatever the
/// paths' spelling or the links on the way.
bool SameFile(const std::string& a, const std::string& b);

/// Writes `bank` rebuilt with `replacements` to `path` through an AtomicFile, made at the
/// engine's first byte (`beforeFirstByte` runs just before it is made, e.g. to make its
/// folder), so that a refusal leaves nothing at all. Throws RebuildRefusal with the engine's
/// reason, or with the file's error (the unfinished file removed).
void WriteRebuiltBank(EngineSound bank, const std::vector<PreparedReplacement>& replacements,
    const std::string& path, const std::function<void()>& beforeFirstByte = {});

} // namespace corvane
