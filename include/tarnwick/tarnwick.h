/* tarnwick: SPI bus master through the MPSSE engine of FTDI USB bridges.
 * The exported C interface of libtarnwick10.so / tarnwick10.dll. Every call
 * returns an FT_STATUS (0 is success); channel indices are 0-based. The calls
 * are not to be entered from two threads at once. */
#ifndef TARNWICK_H
#define TARNWICK_H

#include "SpiConfig.h"
#include "d2xx_types.h"

#if defined(_WIN32)
#define TARNWICK_CDECL __cdecl
#define TARNWICK_STDCALL __stdcall
#if defined(TARNWICK_BUILDING)
#define TARNWICK_EXPORT __declspec(dllexport)
#else
#define TARNWICK_EXPORT __declspec(dllimport)
#endif
#else
#define TARNWICK_CDECL
#define TARNWICK_STDCALL
#define TARNWICK_EXPORT __attribute__((visibility("default")))
#endif

/* Nothing crosses this interface as a C++ exception. */
#ifdef __cplusplus
#define TARNWICK_NOEXCEPT noexcept
#else
#define TARNWICK_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Channel management. */
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_GetNumChannels(uint32_t *count) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_GetChannelInfo(uint32_t index, DeviceListEntry *info) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_OpenChannel(uint32_t index, FT_HANDLE *handle) TARNWICK_NOEXCEPT;
/* Runs the MPSSE set-up and drives the initial pins. Adjusts config->pinSetup
 * and config->currentPins in place before anything is sent. */
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_InitChannel(FT_HANDLE handle, SpiConfig *config) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_CloseChannel(FT_HANDLE handle) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_ChangeCS(FT_HANDLE handle, uint32_t options) TARNWICK_NOEXCEPT;

/* Transfers. length and *transferred count bits with XFER_UNITS_BITS, else
 * bytes; in bits a buffer holds (length + 7) / 8 bytes. */
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_Read(FT_HANDLE handle, uint8_t *buffer, uint32_t length,
                                                  uint32_t *transferred, uint32_t options) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_Write(FT_HANDLE handle, const uint8_t *buffer, uint32_t length,
                                                   uint32_t *transferred, uint32_t options) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_ReadWrite(FT_HANDLE handle, uint8_t *inBuffer,
                                                       const uint8_t *outBuffer, uint32_t length,
                                                       uint32_t *transferred, uint32_t options) TARNWICK_NOEXCEPT;
/* Samples the eight low-byte pins with chip select asserted; *busy is 1 when
 * any of them reads high. */
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL SPI_IsBusy(FT_HANDLE handle, uint8_t *busy) TARNWICK_NOEXCEPT;

/* The eight upper (high-byte) pins of an MPSSE channel. */
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL FT_WriteGPIO(FT_HANDLE handle, uint8_t direction, uint8_t value) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL FT_ReadGPIO(FT_HANDLE handle, uint8_t *value) TARNWICK_NOEXCEPT;

/* Driver binding: each Init_libMPSSE takes one reference on the driver
 * module, each Cleanup_libMPSSE gives one back. A missing driver or entry
 * point ends the process with status 1. */
TARNWICK_EXPORT void TARNWICK_CDECL Init_libMPSSE(void) TARNWICK_NOEXCEPT;
TARNWICK_EXPORT void TARNWICK_CDECL Cleanup_libMPSSE(void) TARNWICK_NOEXCEPT;
/* Stores value + 100 in *result and returns 0. */
TARNWICK_EXPORT FT_STATUS TARNWICK_STDCALL Infra_TestFunction(uint32_t value, uint32_t *result) TARNWICK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
