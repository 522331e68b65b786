/*
 * Function-local statics give the whole process one table of each kind, built on first use, plus
 * the counter of live channels.
 */
#include "core/objects.h"

namespace cve {

HandleTable<SystemObject>& systemTable()
{
    static HandleTable<SystemObject> table;
    return table;
}

HandleTable<SoundObject>& soundTable()
{
    static HandleTable<SoundObject> table;
    return table;
}

HandleTable<StreamObject>& streamTable()
{
    static HandleTable<StreamObject> table;
    return table;
}

std::atomic<int>& liveChannelCounter()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace cve
