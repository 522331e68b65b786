// The one table of result texts.
#include "soundengine/soundengine.h"

namespace {

struct ResultText {
    EngineResult code;
    const char* text;
};

constexpr ResultText kTexts[] = {
    {ENGINE_OK, "No errors."},
    {ENGINE_ERR_FILE_LOAD, "Error loading file."},
    {ENGINE_ERR_FILE_NOT_FOUND, "File not found."},
    {ENGINE_ERR_FORMAT, "Unsupported file or audio format."},
    {ENGINE_ERR_INVALID_HANDLE, "An invalid object handle was used."},
    {ENGINE_ERR_MEMORY, "Not enough memory or resources."},
    {ENGINE_ERR_INVALID_ARGUMENT, "An invalid argument was passed to the engine."},
    {ENGINE_ERR_SUBSOUND_INDEX, "The sub-sound index is out of range."},
    {ENGINE_ERR_OUTPUT, "No audio output device could be opened."},
    {ENGINE_ERR_NOT_INITIALISED, "The sound system has not been initialised."},
    {ENGINE_ERR_ALREADY_INITIALISED, "The sound system is already initialised."},
    {ENGINE_ERR_NO_FREE_CHANNEL, "Every channel is in use."},
    {ENGINE_ERR_NOT_PCM, "A bank holds no sound data of its own; fetch one of its sub-sounds."},
    {ENGINE_ERR_LOCK_RANGE, "The requested range lies beyond the end of the sound data."},
    {ENGINE_ERR_NOT_LOCKED, "The sound data was not locked."},
    {ENGINE_ERR_NO_BANK, "The file holds no sound bank."},
    {ENGINE_ERR_ENCRYPTED, "The sound bank is encrypted."},
};

} // namespace

const char* EngineResultText(EngineResult result)
{
    for (const ResultText& entry : kTexts) {
        if (entry.code == result)
            return entry.text;
    }
    return "Unknown error.";
}
