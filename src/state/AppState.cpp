#include "state/AppState.h"

#include <utility>

#include <QByteArray>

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
    const QString wanted = QString::fromLocal8Bit(path);
    for (int i = 0; i < Count(); ++i) {
        const std::string& entry = paths_[static_cast<std::size_t>(i)];
        if (QString::fromLocal8Bit(entry).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString SoundNameText()
{
    const auto length = static_cast<qsizetype>(qstrnlen(State.SoundName, SoundNameSize));
    return QString::fromLocal8Bit(State.SoundName, length);
}
