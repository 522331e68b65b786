/*
 * Holds the run's single AppState and the path list's bounds-checked operations, plus the display
 * text of the stored sound name.
 */
#include "state/AppState.h"

#include <utility>

#include <QByteArray>

#include "export/NameText.h"

AppState State;

ListIndexError::ListIndexError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")")
{
}

void PathList::Clear()
{
    paths_.clear();
}

void PathList::Add(std::string path)
{
    paths_.push_back(std::move(path));
}

int PathList::Count() const
{
    return static_cast<int>(paths_.size());
}

const std::string& PathList::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return paths_[static_cast<std::size_t>(index)];
}

int PathList::IndexOf(const std::string& path) const
{
    for (int i = 0; i < Count(); ++i)
        if (paths_[static_cast<std::size_t>(i)] == path)
            return i;
    return -1;
}

void PathList::RemoveAt(int index)
{
    // Item is called only for its bounds check, so an index outside the list throws before erase
    // touches the vector.
    Item(index);
    paths_.erase(paths_.begin() + index);
}

QString SoundNameText()
{
    // The name may fill the buffer without a terminating NUL, so its length is capped at
    // SoundNameSize.
    const std::string_view name(State.SoundName, qstrnlen(State.SoundName, SoundNameSize));
    return QString::fromStdString(corvane::NameAsUtf8(name));
}
