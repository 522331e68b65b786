#include "engine/Listing.h"

BankListing ReadListing(const std::string& path)
{
    BankListing listing;
    EngineSystem system{};
    EngineSound bank{};
    if (FMOD_System_Create(&system) != ENGINE_OK) {
        listing.result = ENGINE_ERR_MEMORY;
        return listing;
    }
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
    if (bank.id != 0)
        FMOD_Sound_Release(bank);
    FMOD_System_Release(system);
    return listing;
}
