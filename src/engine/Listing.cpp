#include "engine/Listing.h"

#include "engine/Keys.h"

#include <cstring>

#include <sys/stat.h>

namespace {

/// The event paths of every sub-sound of `bank`; empty when no sub-sound has any.
std::vector<std::vector<std::string>> EventsOf(EngineSound bank, const BankListing& listing)
{
    std::vector<std::vector<std::string>> events(listing.subSounds.size());
    bool found = false;
    for (std::size_t i = 0; i < listing.subSounds.size(); ++i) {
        if (std::strcmp(listing.subSounds[i].container, "bank") != 0)
            return {};
        EngineSubSoundEvents info{};
        if (Engine_Sound_GetSubSoundEvents(bank, static_cast<int>(i), &info) != ENGINE_OK)
            return {};
        for (int n = 0; n < info.count; ++n) {
            char path[1024];
            if (Engine_Sound_GetEventPath(bank, static_cast<int>(i), n, path, sizeof path)
                == ENGINE_OK)
                events[i].emplace_back(path);
        }
        found = found || !events[i].empty();
    }
    return found ? events : std::vector<std::vector<std::string>>{};
}

} // namespace

std::string BankFileProblem(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return "The path is a folder, not a file.";
    if (!S_ISREG(info.st_mode))
        return "Not a regular file (a FIFO, a device or a socket).";
    if (info.st_size == 0)
        return "The file is empty.";
    return {};
}

BankListing ReadListing(const std::string& path)
{
    BankListing listing;
    listing.problem = BankFileProblem(path);
    if (!listing.problem.empty()) {
        listing.result = ENGINE_ERR_FILE_LOAD;
        return listing;
    }
    EngineSystem system{};
    EngineSound bank{};
    if (FMOD_System_Create(&system) != ENGINE_OK) {
        listing.result = ENGINE_ERR_MEMORY;
        return listing;
    }
    GiveRunKeys(system);
    listing.result
        = FMOD_System_CreateSound(system, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &bank);
    int count = 0;
    if (listing.result == ENGINE_OK)
        listing.result = FMOD_Sound_GetNumSubSounds(bank, &count);
    for (int i = 0; listing.result == ENGINE_OK && i < count; ++i) {
        EngineSubSoundInfo info{};
        listing.result = Engine_Sound_GetSubSoundInfo(bank, i, &info);
        if (listing.result == ENGINE_OK)
            listing.subSounds.push_back(info);
    }
    if (listing.result == ENGINE_OK)
        listing.events = EventsOf(bank, listing);
    if (bank.id != 0)
        FMOD_Sound_Release(bank);
    FMOD_System_Release(system);
    return listing;
}
