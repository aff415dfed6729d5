// The table of channel locks: one entry per handle the engine opened, kept
// alive by whoever holds or waits for it, so a close racing another call on
// the same handle never frees a lock in use.
#include "channel_lock.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "engine_mutex.h"

struct ChannelLockEntry {
    FT_HANDLE handle;
    EngineMutex mutex;
    bool retired = false; // written and read with `mutex` held
};

namespace {

using EntryRef = std::shared_ptr<ChannelLockEntry>;

EngineMutex gTableMutex;
std::vector<EntryRef> gEntries;

EntryRef findEntry(FT_HANDLE handle)
{
    std::lock_guard table(gTableMutex);
    for (const EntryRef &entry : gEntries)
        if (entry->handle == handle)
            return entry;
    return nullptr;
}

} // namespace

FT_STATUS Infra_RegisterChannelLock(FT_HANDLE handle) noexcept
{
    try {
        auto entry = std::make_shared<ChannelLockEntry>(handle);
        std::lock_guard table(gTableMutex);
        gEntries.push_back(std::move(entry));
        return FT_OK;
    } catch (const std::bad_alloc &) {
        return FT_INSUFFICIENT_RESOURCES;
    }
}

void Infra_RetireChannelLock(FT_HANDLE handle) noexcept
{
    std::lock_guard table(gTableMutex);
    const auto found = std::find_if(gEntries.begin(), gEntries.end(),
                                    [handle](const EntryRef &e) { return e->handle == handle; });
    if (found == gEntries.end())
        return;
    (*found)->retired = true;
    gEntries.erase(found);
}

// A waiter that wakes on a retired entry looks again: the driver may already
// have given the same handle value to a channel opened since.
ChannelLock::ChannelLock(FT_HANDLE handle) noexcept
{
    for (EntryRef entry = findEntry(handle); entry; entry = findEntry(handle)) {
        entry->mutex.lock();
        if (!entry->retired) {
            entry_ = std::move(entry);
            return;
        }
        entry->mutex.unlock();
    }
}

ChannelLock::~ChannelLock()
{
    if (entry_)
        entry_->mutex.unlock();
}
