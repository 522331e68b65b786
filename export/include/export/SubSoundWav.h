// Writes one decoded sub-sound of the engine as a WAV file. Shared by the window and the
// command line; no Qt in here.
#pragma once

#include "export/WavWriter.h"

#include "soundengine/soundengine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// A loop to record in the WAV's sampler chunk: sample frames, the end inclusive.
struct WavLoop {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

/// Queries the sub-sound's format, default frequency and length in PCM bytes, then creates
/// the file and writes its header, locks the PCM, writes it, unlocks and completes the file.
/// Returns the engine's result when one of those engine calls fails; nothing is written then.
/// Throws WavFileError (creation, short write, rename); the target is left untouched then.
/// With `loop`, a sampler chunk holding it follows the PCM; the 44-byte header stays as it is.
EngineResult WriteSubSoundWav(EngineSound subSound, const std::string& path,
    const std::optional<WavLoop>& loop = std::nullopt);

/// The same file from a stream of the sub-sound (Engine_Sound_OpenStream), decoded and
/// written a piece at a time through one buffer of a few hundred KiB, so that neither the
/// sound nor its file is ever held whole. Reads the stream from where it is to its end.
/// With a `folder` descriptor, the file is made in it as WavFileWriter says.
EngineResult WriteStreamWav(EngineStream stream, const std::string& path,
    const std::optional<WavLoop>& loop = std::nullopt, int folder = kCurrentFolder);

} // namespace corvane
