// Playing the first sub-sound of one bank, and the monitor that follows it.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

/// Opens the bank at `path` (bytes) in a new engine system and starts its first sub-sound.
/// Returns false when the engine is too old: the window is closed and the program ends;
/// the caller must then return at once without touching the state.
bool StartPlayback(const std::string& path);

/// Releases the engine objects, resets the playback display and, unless `keepStatus`,
/// clears the Status column. Stops the timer first, so no tick touches what it releases.
void StopPlayback(bool keepStatus);

/// One tick of the monitor: position, CPU text, gauge, time text, stop at the end.
void MonitorTick();

/// "mm:ss:hh" for a time in milliseconds; minutes do not wrap.
QString FormatTime(std::uint32_t ms);
