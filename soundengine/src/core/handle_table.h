// A table of shared objects addressed by 64-bit handles: the low 32 bits hold the
// slot index + 1, the high 32 bits the slot's generation. Removing an object bumps
// the generation, so an old handle to a reused slot is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace cve {

template <typename T> class HandleTable {
public:
    std::uint64_t add(std::shared_ptr<T> object)
    {
        std::lock_guard lock(mutex_);
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back({});
        }
        Slot& slot = slots_[index];
        slot.object = std::move(object);
        ++live_;
        return (std::uint64_t{slot.generation} << 32) | (std::uint64_t{index} + 1);
    }

    /// The object behind `id`, or null for a null, stale or never-issued handle.
    std::shared_ptr<T> get(std::uint64_t id) const
    {
        std::lock_guard lock(mutex_);
        const Slot* slot = find(id);
        return slot ? slot->object : nullptr;
    }

    /// Takes the object out of the table; the handle is dead from now on.
    std::shared_ptr<T> remove(std::uint64_t id)
    {
        std::lock_guard lock(mutex_);
        Slot* slot = const_cast<Slot*>(find(id));
        if (!slot)
            return nullptr;
        std::shared_ptr<T> object = std::move(slot->object);
        slot->object.reset();
        ++slot->generation;
        free_.push_back(static_cast<std::uint32_t>((id & 0xFFFFFFFFu) - 1));
        --live_;
        return object;
    }

    int live() const
    {
        std::lock_guard lock(mutex_);
        return live_;
    }

private:
    struct Slot {
        std::uint32_t generation = 1;
        std::shared_ptr<T> object;
    };

    const Slot* find(std::uint64_t id) const
    {
        const std::uint64_t low = id & 0xFFFFFFFFu;
        if (low == 0 || low > slots_.size())
            return nullptr;
        const Slot& slot = slots_[low - 1];
        if (!slot.object || slot.generation != static_cast<std::uint32_t>(id >> 32))
            return nullptr;
        return &slot;
    }

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    int live_ = 0;
};

} // namespace cve
