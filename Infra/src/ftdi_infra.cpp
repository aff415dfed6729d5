// Binding of the D2XX driver module at run time, the library's load and
// unload hooks, and the three forwarding calls the SPI engine uses.
#include "ftdi_infra.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "channel_lock.h"
#include "engine_mutex.h"

namespace {

constexpr const char *kInfraModulePath = "../../Infra/src/ftdi_infra.cpp";
constexpr int kLoadCheckPoint = 246;

#ifdef _WIN32
using ModuleHandle = HMODULE;
constexpr const char *kDriverModule = "ftd2xx.dll";
ModuleHandle loadModule(const char *name) { return LoadLibraryA(name); }
void *lookUp(ModuleHandle module, const char *symbol)
{
    return reinterpret_cast<void *>(GetProcAddress(module, symbol));
}
void releaseModule(ModuleHandle module) { FreeLibrary(module); }
#else
using ModuleHandle = void *;
constexpr const char *kDriverModule = "libftd2xx.so";
// By bare name, so the loader's search path picks the driver; RTLD_LOCAL,
// since its symbols are reached only through the table.
ModuleHandle loadModule(const char *name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void *lookUp(ModuleHandle module, const char *symbol) { return dlsym(module, symbol); }
void releaseModule(ModuleHandle module) { dlclose(module); }
#endif

template <auto Member> void store(DriverTable &table, void *address)
{
    using Fn = std::remove_reference_t<decltype(table.*Member)>;
    table.*Member = reinterpret_cast<Fn>(address);
}

struct EntryPoint {
    const char *symbol;
    int checkPoint;
    void (*store)(DriverTable &, void *);
};

constexpr EntryPoint kEntryPoints[] = {
    {"FT_GetLibraryVersion", 250, store<&DriverTable::getLibraryVersion>},
    {"FT_CreateDeviceInfoList", 253, store<&DriverTable::createDeviceInfoList>},
    {"FT_GetDeviceInfoList", 257, store<&DriverTable::getDeviceInfoList>},
    {"FT_Open", 260, store<&DriverTable::open>},
    {"FT_Close", 263, store<&DriverTable::close>},
    {"FT_ResetDevice", 266, store<&DriverTable::resetDevice>},
    {"FT_Purge", 269, store<&DriverTable::purge>},
    {"FT_SetUSBParameters", 272, store<&DriverTable::setUSBParameters>},
    {"FT_SetChars", 275, store<&DriverTable::setChars>},
    {"FT_SetTimeouts", 278, store<&DriverTable::setTimeouts>},
    {"FT_SetLatencyTimer", 281, store<&DriverTable::setLatencyTimer>},
    {"FT_SetBitMode", 284, store<&DriverTable::setBitMode>},
    {"FT_GetQueueStatus", 287, store<&DriverTable::getQueueStatus>},
    {"FT_Read", 290, store<&DriverTable::read>},
    {"FT_Write", 293, store<&DriverTable::write>},
    {"FT_GetDeviceInfo", 296, store<&DriverTable::getDeviceInfo>},
};
static_assert(std::size(kEntryPoints) == sizeof(DriverTable) / sizeof(void *),
              "one binding row per driver table entry");

// Process-wide, never cleared: a release leaves the last binding in place.
// The table is filled by the first binding, during the library's own loading,
// and never written again, so calls in flight on other threads read it while
// later bindings and releases only move the module's reference count.
EngineMutex gBindingMutex;
ModuleHandle gModule = nullptr;
DriverTable gDriver{};
bool gBound = false;

[[noreturn]] void failBinding(int checkPoint)
{
    Infra_ReportNull(kInfraModulePath, checkPoint, "Init_libMPSSE");
    std::exit(1);
}

// The check point of the step that failed, or 0. Only the first binding
// looks the entry points up and fills the table.
int bindOnce()
{
    std::lock_guard binding(gBindingMutex);
    ModuleHandle module = loadModule(kDriverModule);
    if (module == nullptr)
        return kLoadCheckPoint;
    gModule = module;
    if (gBound)
        return 0;
    for (const EntryPoint &entry : kEntryPoints) {
        void *address = lookUp(module, entry.symbol);
        entry.store(gDriver, address);
        if (address == nullptr)
            return entry.checkPoint;
    }
    gBound = true;
    return 0;
}

} // namespace

const DriverTable &Infra_Driver() noexcept { return gDriver; }

void Infra_ReportNull(const char *module, int checkPoint, const char *function) noexcept
{
    std::printf("%s:%d:%s(): NULL expression encountered\n", module, checkPoint, function);
    std::fflush(stdout);
}

void Infra_SleepMs(uint32_t ms) noexcept { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Every call takes a reference on the module. The report and the exit come
// after the lock is given back: exit handlers may release the binding.
extern "C" TARNWICK_EXPORT void TARNWICK_CDECL Init_libMPSSE(void) noexcept
{
    if (int checkPoint = bindOnce(); checkPoint != 0)
        failBinding(checkPoint);
}

extern "C" TARNWICK_EXPORT void TARNWICK_CDECL Cleanup_libMPSSE(void) noexcept
{
    std::lock_guard binding(gBindingMutex);
    if (gModule != nullptr)
        releaseModule(gModule);
}

extern "C" TARNWICK_EXPORT FT_STATUS TARNWICK_STDCALL Infra_TestFunction(uint32_t value, uint32_t *result) noexcept
{
    *result = value + 100u;
    return FT_OK;
}

FT_STATUS Infra_FtWrite(uint32_t, FT_HANDLE handle, uint32_t count, const uint8_t *buffer,
                        uint32_t *written) noexcept
{
    return gDriver.write(handle, buffer, count, written);
}

FT_STATUS Infra_FtRead(uint32_t, FT_HANDLE handle, uint32_t count, uint8_t *buffer, uint32_t *read) noexcept
{
    return gDriver.read(handle, buffer, count, read);
}

// A closed handle's lock goes with it (the caller holds that lock).
FT_STATUS Infra_FtClose(uint32_t, FT_HANDLE handle) noexcept
{
    const FT_STATUS status = gDriver.close(handle);
    if (status == FT_OK)
        Infra_RetireChannelLock(handle);
    return status;
}

// Load and unload hooks. Loading binds the driver twice, first from static
// initialisation and then from the module entry point; unloading releases it
// twice, entry point first, then static clean-up.
namespace {

struct StaticBinding {
    StaticBinding() { Init_libMPSSE(); }
    ~StaticBinding() { Cleanup_libMPSSE(); }
};

} // namespace

#ifdef _WIN32
// The C runtime runs static initialisation before DllMain on attach and
// static clean-up after it on detach.
static StaticBinding gStaticBinding;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        Init_libMPSSE();
    else if (reason == DLL_PROCESS_DETACH)
        Cleanup_libMPSSE();
    return TRUE;
}
#else
// The constructor stands for the module entry point at attach. Its detach is
// registered as an exit handler of this module: those run at unload in reverse
// order of registration, interleaved with static destructors, so the detach
// comes before the static binding's clean-up, as on Windows.
__attribute__((init_priority(101))) static StaticBinding gStaticBinding;

static void entryPointDetach() { Cleanup_libMPSSE(); }

__attribute__((constructor(102))) static void entryPointAttach()
{
    Init_libMPSSE();
    std::atexit(entryPointDetach);
}
#endif
