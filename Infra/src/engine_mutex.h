// The mutex of the engine's locks (driver binding, discovery, channel list,
// channel locks). bench/ builds the engine a second time with
// TARNWICK_UNLOCKED_BASELINE, where it does nothing, to measure what the
// locks cost a single thread; nothing else may define that.
#ifndef TARNWICK_ENGINE_MUTEX_H
#define TARNWICK_ENGINE_MUTEX_H

#include <mutex>

#ifdef TARNWICK_UNLOCKED_BASELINE
struct EngineMutex {
    void lock() noexcept {}
    void unlock() noexcept {}
};
#else
using EngineMutex = std::mutex;
#endif

#endif
