// Whether a file holds a sub-sound's stream exactly as its bank stores it: an Ogg Vorbis or
// MP3/MP2 file that extraction wrote from the stored packets or frames and nobody has
// re-encoded since. Tags may differ (a new title, another tagger's ID3); the audio bytes may
// not. Used to tell an unedited extract from an edited one without decoding either.
#pragma once

#include "soundengine/soundengine.h"

#include <string>

namespace corvane {

/// True when the file at `path` holds the stored stream of sub-sound `index` of `bank`,
/// packet for packet (Ogg: the identification and setup headers and every audio packet;
/// MPEG: every frame, byte for byte, after any ID3v2 tag and before any ID3v1 tag). False
/// for a file that cannot be read or does not match, and for a sub-sound stored as PCM or
/// in a form no such file holds (compare the decoded PCM then).
bool FileHoldsStoredStream(EngineSound bank, int index, const std::string& path);

} // namespace corvane
