// Playing one sub-sound of one bank, and the monitor that follows it.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

enum class PlaybackStart {
    Started, ///< the sub-sound plays
    Failed, ///< the bank, the sub-sound or the channel did not open; nothing is left open
    Cancelled, ///< the user cancelled the decode; nothing is left open
    WindowClosed, ///< the engine is too old: the window is closed and the program ends
};

/// Opens the bank at `path` (bytes) in a new engine system and starts its sub-sound
/// `index` (the first unless one was chosen). Each failure is reported once; when the bank,
/// the sub-sound or the channel does not open, the playback ends at once and the engine is
/// released. After WindowClosed the caller must return at once without touching the state.
PlaybackStart StartPlayback(const std::string& path, int index = 0);

/// Releases the engine objects, resets the playback display and, unless `keepStatus`,
/// clears the Status column. Stops the timer first, so no tick touches what it releases.
void StopPlayback(bool keepStatus);

/// One tick of the monitor: position, CPU text, gauge, time text, stop at the end. No tick
/// runs while a box of the program is open, nor when nothing plays.
void MonitorTick();

/// "mm:ss:hh" for a time in milliseconds; minutes do not wrap.
QString FormatTime(std::uint32_t ms);
