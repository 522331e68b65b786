// Event paths of the sub-sounds of authoring-tool banks. The events of a bank's sounds are
// in its project data, or, for a split build, in `X.bank` beside `X.assets.bank` and
// `X.streams.bank`; their paths are in the strings bank of the same build. All of them are
// looked for in the bank's folder and in the one the caller names, once per bank.
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "core/guard.h"
#include "core/objects.h"

using namespace cve;

namespace {

/// Strings banks tried in one folder at most: a folder holds one per build.
constexpr std::size_t kMostStringsBanks = 16;
constexpr std::string_view kStringsSuffix = ".strings.bank";

struct Place {
    std::string folder; ///< "" for the current folder
    std::string name; ///< of the bank's file
};

Place placeOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

/// The folders to look in, the caller's first, each once.
std::vector<std::string> foldersOf(const SoundObject& bank)
{
    std::vector<std::string> folders;
    if (!bank.eventsFolder.empty())
        folders.push_back(bank.eventsFolder);
    if (!bank.path.empty()) {
        const std::string own = placeOf(bank.path).folder;
        if (std::find(folders.begin(), folders.end(), own) == folders.end())
            folders.push_back(own);
    }
    return folders;
}

/// `X.bank`, `X.assets.bank` and `X.streams.bank` for a bank named `X.*`, besides itself.
void addCompanions(const SoundObject& bank, const std::vector<std::string>& folders,
    std::vector<FamilyBank>& family)
{
    if (bank.path.empty())
        return;
    const std::string name = placeOf(bank.path).name;
    const std::string stem = name.substr(0, name.find('.'));
    for (const std::string& folder : folders) {
        for (const char* suffix : {".bank", ".assets.bank", ".streams.bank"}) {
            const std::string path = joined(folder, stem + suffix);
            std::shared_ptr<ByteSource> source;
            if (openFileSource(path.c_str(), source) != ENGINE_OK)
                continue;
            FamilyBank companion{source, {}};
            std::string reason;
            if (!readFevProject(*source, companion.project, reason))
                continue;
            const bool known = std::any_of(family.begin(), family.end(), [&](const FamilyBank& b) {
                return b.project.hasBankGuid && companion.project.hasBankGuid
                    && b.project.bankGuid == companion.project.bankGuid;
            });
            if (!known)
                family.push_back(std::move(companion));
        }
    }
}

/// The first strings bank in `folders` that names the bank `guid`; `reason` says why none.
bool findStrings(const std::vector<std::string>& folders, const ProjectData& own,
    StringsTable& table, std::string& reason)
{
    std::vector<std::string> candidates;
    for (const std::string& folder : folders) {
        std::error_code error;
        std::vector<std::string> names;
        for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end;
             !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.size() > kStringsSuffix.size() && name.ends_with(kStringsSuffix))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            candidates.push_back(joined(folder, name));
    }
    if (candidates.empty()) {
        reason = "no strings bank (*.strings.bank) beside the bank";
        return false;
    }
    std::string damaged;
    bool otherBuild = false;
    for (std::size_t i = 0; i < candidates.size() && i < kMostStringsBanks; ++i) {
        std::shared_ptr<ByteSource> source;
        std::string why;
        if (openFileSource(candidates[i].c_str(), source) != ENGINE_OK) {
            damaged = placeOf(candidates[i]).name + " cannot be read";
            continue;
        }
        if (!readStringsBank(*source, table, why)) {
            damaged = placeOf(candidates[i]).name + ": " + why;
            continue;
        }
        if (!own.hasBankGuid || table.contains(own.bankGuid))
            return true;
        otherBuild = true;
    }
    reason = otherBuild ? "the strings bank is of another build: it does not name this bank"
                        : "the strings bank is damaged: " + damaged;
    return false;
}

std::shared_ptr<const BankEvents> findEvents(const SoundObject& bank)
{
    FamilyBank own{bank.source, {}};
    std::string reason;
    if (!readFevProject(*bank.source, own.project, reason)) {
        auto none = std::make_shared<BankEvents>();
        none->reason = reason;
        none->subSounds.resize(bank.bank.subSounds.size());
        return none;
    }
    const std::vector<std::string> folders = foldersOf(bank);
    std::vector<FamilyBank> family;
    family.push_back(std::move(own));
    addCompanions(bank, folders, family);
    StringsTable table;
    std::string stringsReason;
    const bool haveStrings = findStrings(folders, family[0].project, table, stringsReason);
    return std::make_shared<BankEvents>(
        linkEvents(family, bank.bank.subSounds, haveStrings ? &table : nullptr, stringsReason));
}

/// The bank and its events, found now if not yet; null with `result` set when the handle
/// or index is bad. Throws std::bad_alloc when they do not fit in memory.
std::shared_ptr<SoundObject> bankWithEvents(EngineSound sound, int index, EngineResult& result)
{
    auto bank = soundTable().get(sound.id);
    if (!bank) {
        result = ENGINE_ERR_INVALID_HANDLE;
        return nullptr;
    }
    if (!bank->isBank || index < 0
        || static_cast<std::size_t>(index) >= bank->bank.subSounds.size()) {
        result = ENGINE_ERR_SUBSOUND_INDEX;
        return nullptr;
    }
    if (!bank->events)
        bank->events = findEvents(*bank);
    result = ENGINE_OK;
    return bank;
}

} // namespace

EngineResult Engine_Sound_SetEventsFolder(EngineSound sound, const char* folder)
try {
    auto bank = soundTable().get(sound.id);
    if (!bank)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!bank->isBank)
        return ENGINE_ERR_INVALID_ARGUMENT;
    bank->eventsFolder = folder ? folder : "";
    bank->events.reset();
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Sound_GetSubSoundEvents(
    EngineSound sound, int index, EngineSubSoundEvents* events)
try {
    if (!soundTable().get(sound.id))
        return ENGINE_ERR_INVALID_HANDLE;
    if (!events)
        return ENGINE_ERR_INVALID_ARGUMENT;
    EngineResult result = ENGINE_OK;
    const auto bank = bankWithEvents(sound, index, result);
    if (!bank)
        return result;
    const BankEvents& found = *bank->events;
    const SubSoundEvents& sub = found.subSounds[static_cast<std::size_t>(index)];
    EngineSubSoundEvents out{};
    out.count = static_cast<int>(sub.paths.size());
    if (sub.hasGuid)
        copyText(guidText(sub.guid), out.guid, sizeof out.guid);
    switch (sub.state) {
    case SubSoundEventState::Found:
        out.state = ENGINE_EVENTS_FOUND;
        break;
    case SubSoundEventState::NoEvent:
        out.state = ENGINE_EVENTS_NONE;
        copyText("no event plays it", out.reason, sizeof out.reason);
        break;
    case SubSoundEventState::AudioTable:
        out.state = ENGINE_EVENTS_AUDIO_TABLE;
        copyText("audio table", out.reason, sizeof out.reason);
        break;
    case SubSoundEventState::Unknown:
        out.state = ENGINE_EVENTS_UNKNOWN;
        copyText(found.reason, out.reason, sizeof out.reason);
        break;
    }
    *events = out;
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Sound_GetEventPath(EngineSound sound, int index, int n, char* path, int size)
try {
    if (!soundTable().get(sound.id))
        return ENGINE_ERR_INVALID_HANDLE;
    if (!path || size < 1)
        return ENGINE_ERR_INVALID_ARGUMENT;
    EngineResult result = ENGINE_OK;
    const auto bank = bankWithEvents(sound, index, result);
    if (!bank)
        return result;
    const SubSoundEvents& sub = bank->events->subSounds[static_cast<std::size_t>(index)];
    if (n < 0 || static_cast<std::size_t>(n) >= sub.paths.size())
        return ENGINE_ERR_INVALID_ARGUMENT;
    copyText(bank->events->paths[sub.paths[static_cast<std::size_t>(n)]], path,
        static_cast<std::size_t>(size));
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}
