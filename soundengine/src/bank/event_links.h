// From a sub-sound of an authoring-tool bank to the events that play it: the waveform
// resource that names its index, the instruments that name that waveform, and upwards
// through playlists, timelines, parameter sheets and event instruments to the events, whose
// paths come from the strings bank of the same build.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/fev_project.h"

namespace cve {

/// One bank of a family (`X.bank`, `X.assets.bank`, `X.streams.bank`) read for its project.
struct FamilyBank {
    std::shared_ptr<ByteSource> source;
    ProjectData project;
};

enum class SubSoundEventState : std::uint8_t {
    Found, ///< `paths` holds at least one
    NoEvent, ///< its waveform is known, but no named event plays it
    AudioTable, ///< the bank's audio table maps keys to it: no event names it
    Unknown, ///< see BankEvents::reason
};

struct SubSoundEvents {
    SubSoundEventState state = SubSoundEventState::Unknown;
    bool hasGuid = false;
    Guid guid{}; ///< of its waveform resource
    std::vector<std::uint32_t> paths; ///< indexes into BankEvents::paths, in path order
};

struct BankEvents {
    /// Why sub-sounds in state Unknown have no events (no strings bank, one of another build,
    /// ...); empty when every sub-sound was settled.
    std::string reason;
    std::vector<std::string> paths; ///< every event path found, each once
    std::vector<SubSoundEvents> subSounds; ///< one per sub-sound of the bank
};

/// Links the sub-sounds `subs` of the bank `own` (banks[0]) to their events. `banks` are the
/// bank and the rest of its family, `strings` the strings bank's table (null when none was
/// found; `stringsReason` then says why). Work and memory grow with the project data's size
/// only: each object's bytes are looked at once, each object is climbed through once per
/// sub-sound at most, and objects naming each other in a circle are reported.
BankEvents linkEvents(const std::vector<FamilyBank>& banks, const SubSoundList& subs,
    const StringsTable* strings, const std::string& stringsReason);

} // namespace cve
