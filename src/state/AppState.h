// The program-wide state that every command of the main window works on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "soundengine/soundengine.h"

/// Thrown by PathList::Item for an index outside the list.
class ListIndexError : public std::out_of_range {
public:
    explicit ListIndexError(int index);
};

/// The opened file paths, as the bytes the open dialog gave them, in row order.
class PathList {
public:
    void Clear();
    /// Appends at the end; duplicates are kept.
    void Add(std::string path);
    int Count() const;
    /// Throws ListIndexError ("List index out of bounds (i)") outside 0 .. Count() - 1.
    const std::string& Item(int index) const;
    /// First entry equal to `path` byte for byte, or -1 (file names are case-sensitive).
    int IndexOf(const std::string& path) const;
    /// Removes the entry at `index`; throws ListIndexError outside the list.
    void RemoveAt(int index);

private:
    std::vector<std::string> paths_;
};

constexpr int SoundNameSize = 256;
/// The channels every engine system of the program is initialised with.
constexpr int EngineChannels = 256;

struct AppState {
    /// Lives from window creation (FormCreate) to window close (FormClose).
    std::unique_ptr<PathList> FileList;
    /// Table row of the last selection event; 0 until the first one (row 0 is the header).
    std::int32_t SelectedRow = 0;
    bool Playing = false;
    /// While Playing: the channel is paused (Space).
    bool Paused = false;
    /// The loop toggle: each sound played repeats its loop until stopped.
    bool Loop = false;
    EngineResult LastResult = 0;

    // Valid between the call that made them and StopPlayback, which does not clear them.
    EngineSystem SoundSystem{};
    EngineSound BankSound{};
    EngineSound SubSound{};
    EngineChannel Channel{};
    EngineSound CurrentSound{};

    std::uint32_t EngineVersion = 0;
    /// NUL-terminated bytes as the engine gave them; kept until the next name query.
    char SoundName[SoundNameSize] = {};
    std::uint32_t LengthMs = 0;
    std::uint32_t PositionMs = 0;

    /// Keys of encrypted banks that opened a bank in this run, as the user gave or found
    /// them; every engine system the window makes gets them. Never stored, never shown.
    std::vector<std::string> Keys;

    /// The new sounds queued for each listed bank (bytes) by "Replace…": sub-sound index ->
    /// the sound file (bytes). "Save bank as…" writes them; kept for this run only.
    std::map<std::string, std::map<int, std::string>> Replacements;
};

/// The one instance, for the whole run.
extern AppState State;

/// SoundName as display text: UTF-8 as it is, other bytes read as Windows-1252.
QString SoundNameText();
