// The engine's result codes with their texts: the one list from which both the codes
// (soundengine.h) and EngineResultText are made. A new code is one line here.
// Valid C11 and C++; included by soundengine.h.
#pragma once

// X(name, value, text): what each code means to the programmer is in the comment, what the
// user reads is the text.
#define ENGINE_RESULT_CODES(X)                                                                     \
    X(ENGINE_OK, 0, "No errors.")                                                                  \
    /* a read error, or data the reader cannot make sense of */                                    \
    X(ENGINE_ERR_FILE_LOAD, 19, "Error loading file.")                                             \
    /* the path does not name a readable file */                                                   \
    X(ENGINE_ERR_FILE_NOT_FOUND, 22, "File not found.")                                            \
    /* not a bank, or a codec the engine does not decode */                                        \
    X(ENGINE_ERR_FORMAT, 24, "Unsupported file or audio format.")                                  \
    /* null, released or never-issued handle */                                                    \
    X(ENGINE_ERR_INVALID_HANDLE, 33, "An invalid object handle was used.")                         \
    /* an allocation failed or would be unreasonable */                                            \
    X(ENGINE_ERR_MEMORY, 37, "Not enough memory or resources.")                                    \
    /* a null out-pointer, a bad size, unit or mode */                                             \
    X(ENGINE_ERR_INVALID_ARGUMENT, 50, "An invalid argument was passed to the engine.")            \
    /* sub-sound index outside 0 .. count - 1 */                                                   \
    X(ENGINE_ERR_SUBSOUND_INDEX, 51, "The sub-sound index is out of range.")                       \
    /* no audio output device could be opened */                                                   \
    X(ENGINE_ERR_OUTPUT, 52, "No audio output device could be opened.")                            \
    /* the system has not been initialised */                                                      \
    X(ENGINE_ERR_NOT_INITIALISED, 53, "The sound system has not been initialised.")                \
    /* FMOD_System_Init called twice */                                                            \
    X(ENGINE_ERR_ALREADY_INITIALISED, 54, "The sound system is already initialised.")              \
    /* every channel is busy */                                                                    \
    X(ENGINE_ERR_NO_FREE_CHANNEL, 55, "Every channel is in use.")                                  \
    /* a bank sound has no PCM of its own; fetch a sub-sound */                                    \
    X(ENGINE_ERR_NOT_PCM, 56,                                                                      \
        "A bank holds no sound data of its own; fetch one of its sub-sounds.")                     \
    /* lock offset beyond the end of the PCM data */                                               \
    X(ENGINE_ERR_LOCK_RANGE, 57, "The requested range lies beyond the end of the sound data.")     \
    /* unlock without a matching lock */                                                           \
    X(ENGINE_ERR_NOT_LOCKED, 58, "The sound data was not locked.")                                 \
    /* an authoring-tool .bank of events or strings only, no audio */                              \
    X(ENGINE_ERR_NO_BANK, 59, "The file holds no sound bank.")                                     \
    /* the sound bank inside the file is encrypted */                                              \
    X(ENGINE_ERR_ENCRYPTED, 60, "The sound bank is encrypted.")                                    \
    /* the engine failed in a way none of the other codes describes (a fault of its own) */        \
    X(ENGINE_ERR_INTERNAL, 61, "The sound engine failed internally.")                              \
    /* the sound bank is encrypted and no key given opens it */                                    \
    X(ENGINE_ERR_WRONG_KEY, 62, "The sound bank is encrypted; no key given fits it.")              \
    /* an older authoring tool's event file (FEV1): it holds no audio */                           \
    X(ENGINE_ERR_EVENT_FILE, 63,                                                                   \
        "The file is an event file of the older authoring tool; its sounds are in the .fsb "       \
        "files beside it.")                                                                        \
    /* Engine_FindKey found no key that opens the bank */                                          \
    X(ENGINE_ERR_KEY_NOT_FOUND, 64, "No key that fits the sound bank was found in the folder.")    \
    /* the caller's progress function asked to stop */                                             \
    X(ENGINE_ERR_CANCELLED, 65, "Cancelled.")                                                      \
    /* Engine_Channel_SetPosition past the end of the channel's sound */                           \
    X(ENGINE_ERR_POSITION, 66, "The position lies beyond the end of the sound.")
