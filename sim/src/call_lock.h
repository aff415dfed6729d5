// One lock over the whole simulator, taken by every driver entry point and
// every guarded control call, so that calls from several threads see the
// chips, the device list and the trace one call at a time.
#ifndef FTSIM_CALL_LOCK_H
#define FTSIM_CALL_LOCK_H

#include <mutex>

namespace ftsim {

inline std::mutex &callLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace ftsim

#endif
