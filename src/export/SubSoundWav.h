// Writes one decoded sub-sound of the engine as a WAV file. Shared by the window and the
// command line; no Qt in here.
#pragma once

#include "soundengine/soundengine.h"

#include <string>

namespace corvane {

/// Queries the sub-sound's format, default frequency and length in PCM bytes, then creates
/// the file and writes its header, locks the PCM, writes it, unlocks and completes the file.
/// Returns the engine's result when one of those engine calls fails; nothing is written then.
/// Throws WavFileError (creation, short write, rename); the target is left untouched then.
EngineResult WriteSubSoundWav(EngineSound subSound, const std::string& path);

} // namespace corvane
