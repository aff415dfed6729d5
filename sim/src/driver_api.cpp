// The sixteen D2XX entry points of the simulated driver (first cut: no devices).
#include "d2xx_types.h"

#define FTSIM_EXPORT extern "C" __attribute__((visibility("default")))

FTSIM_EXPORT FT_STATUS FT_GetLibraryVersion(uint32_t *version) noexcept { if (version) *version = 0x00010400; return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_CreateDeviceInfoList(uint32_t *numDevs) noexcept { if (numDevs) *numDevs = 0; return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_GetDeviceInfoList(DeviceListEntry *, uint32_t *numDevs) noexcept { if (numDevs) *numDevs = 0; return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_Open(int, FT_HANDLE *) noexcept { return FT_DEVICE_NOT_FOUND; }
FTSIM_EXPORT FT_STATUS FT_Close(FT_HANDLE) noexcept { return FT_INVALID_HANDLE; }
FTSIM_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE) noexcept { return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_Purge(FT_HANDLE, uint32_t) noexcept { return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_SetUSBParameters(FT_HANDLE, uint32_t, uint32_t) noexcept { return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_SetChars(FT_HANDLE, uint8_t, uint8_t, uint8_t, uint8_t) noexcept { return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE, uint32_t, uint32_t) noexcept { return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE, uint8_t) noexcept { return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_SetBitMode(FT_HANDLE, uint8_t, uint8_t) noexcept { return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE, uint32_t *rx) noexcept { if (rx) *rx = 0; return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_Read(FT_HANDLE, void *, uint32_t, uint32_t *read) noexcept { if (read) *read = 0; return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_Write(FT_HANDLE, const void *, uint32_t count, uint32_t *written) noexcept { if (written) *written = count; return FT_OK; }
FTSIM_EXPORT FT_STATUS FT_GetDeviceInfo(FT_HANDLE, uint32_t *, uint32_t *, char *, char *, void *) noexcept { return FT_INVALID_HANDLE; }
