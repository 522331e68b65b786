// Playing one sub-sound of one bank, and the monitor that follows it.
#pragma once

#include <cstdint>
#include <functional>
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

/// The sub-sound that plays while State.Playing: its bank (bytes) and index.
struct PlayingSound {
    std::string path;
    int index = -1;
};
const PlayingSound& CurrentlyPlaying();

/// Called on the GUI thread after each change of what plays or where: a start, a stop, a
/// tick, a pause, a seek, the loop toggle. One listener (the player's controls); empty: none.
void SetPlaybackListener(std::function<void()> listener);

/// Pauses what plays, or resumes it when paused; reported. False when nothing plays.
bool TogglePause();

/// Plays on from `ms` (at most the length) while a sound plays, paused or not, and shows the
/// new position at once; reported.
void SeekPlayback(std::uint32_t ms);

/// The loop toggle: what plays now and every sound played from now on repeats its stored
/// loop (the whole sound when it has none) until stopped, or no longer; reported.
void SetPlaybackLoop(bool loop);

/// "mm:ss:hh" for a time in milliseconds; minutes do not wrap.
QString FormatTime(std::uint32_t ms);
