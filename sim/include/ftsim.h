/* SPDX-License-Identifier: MIT */
/* Control interface of the simulated D2XX driver (build/sim/libftd2xx.so).
 * Tests, the demo and users' scripts use it to lay out the simulated chips,
 * attach SPI devices, inject faults and read what the chips saw. The Tcl
 * package ftsim exposes each call as ftsim::<name without the prefix>.
 *
 * A "port" is a position in the driver's device list (the number FT_Open
 * takes): every interface of every chip is one port, in topology order.
 * Calls returning int give 0 on success and -1 on a bad argument, with the
 * reason in ftsim_last_error(). The driver entry points may be called from
 * several threads at once (each port has its own lock and its own modelled
 * time); a control call waits until no driver call is in flight. */
#ifndef FTSIM_H
#define FTSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define FTSIM_API __declspec(dllexport)
#else
#define FTSIM_API __attribute__((visibility("default")))
#endif

/* ---- topology -------------------------------------------------------- */

/* Back to a clean state: all handles closed, faults and trace cleared,
 * modelled time 0, catch-up on, and the topology of $FTSIM_DEVICES, or the default (one
 * FT232H with a 16 MiB SPI NOR flash on DBUS3, active low, mode 0). */
FTSIM_API int ftsim_reset(void);

/* Replaces the topology (and closes every handle). Grammar, whitespace
 * between tokens ignored, empty string = no devices:
 *   topology := chip { ";" chip }
 *   chip     := TYPE [ "/" SERIAL ] { device }
 *   TYPE     := FT2232D | FT2232H | FT4232H | FT232H | FT232R   (any case)
 *   device   := [ IFACE "." ] PIN "=" MODEL [ "(" param { "," param } ")" ]
 *   IFACE    := A | B | C | D        (default A)
 *   PIN      := 3 .. 7               (the DBUS pin of the chip select)
 *   MODEL    := flash | loopback | regs
 *   param    := mode=0..3 | cs=low|high
 *             | part=NAME | timing=typical|max | status=HEX2 (flash part,
 *               datasheet busy times, status register at power-up)
 *             | size=N[K|M] | id=HEX6 | busy=MICROSECONDS (overrides)
 *             | file=PATH (flash contents loaded at attach) | save (written back)
 * Example: "FT2232H A.3=flash(mode=3) B.4=loopback; FT232R; FT232H/FT9X 3=regs"
 * A bad topology is refused and the one in place stays; a bad
 * $FTSIM_DEVICES leaves no devices (ftsim_reset fails with the reason). */
FTSIM_API int ftsim_set_topology(const char *topology);
/* The reason for the last refused call (of any thread), copied for the caller:
 * valid until that thread calls ftsim_last_error again. */
FTSIM_API const char *ftsim_last_error(void);
FTSIM_API int ftsim_port_count(void);

/* ---- devices ----------------------------------------------------------- */

/* Flash contents of the device on (port, cs pin). */
FTSIM_API int ftsim_flash_read(int port, int pin, uint32_t offset, uint8_t *buf, uint32_t len);
FTSIM_API int ftsim_flash_write(int port, int pin, uint32_t offset, const uint8_t *buf, uint32_t len);
FTSIM_API int ftsim_flash_load(int port, int pin, const char *path);
/* Worn cells: from now on an erase leaves [offset, offset+len) of the
 * flash as it was and still ends as a good erase does (len 0: none). */
FTSIM_API int ftsim_flash_wear(int port, int pin, uint32_t offset, uint32_t len);
FTSIM_API int ftsim_flash_save(int port, int pin, const char *path);
/* Registers of a regs device (256 bytes). */
FTSIM_API int ftsim_regs_read(int port, int pin, uint8_t addr, uint8_t *value);
FTSIM_API int ftsim_regs_write(int port, int pin, uint8_t addr, uint8_t value);

/* What the device on (port, pin) saw: times selected, and how many bytes
 * its most recent selection had each way. */
typedef struct ftsim_device_stats {
    uint32_t selections;
    uint32_t violations; /* bus violations while selected (wrong edge, wrong idle clock) */
    uint32_t mosiLength, misoLength;
} ftsim_device_stats;
FTSIM_API int ftsim_device_stats_get(int port, int pin, ftsim_device_stats *out);
/* Bytes of the last selection: MOSI as sampled by the device, MISO as it
 * drove them; its first 1 MiB each way, *len the count kept. */
FTSIM_API int ftsim_device_last_frame(int port, int pin, uint8_t *mosi, uint8_t *miso, uint32_t cap,
                                      uint32_t *len);
/* Text of the i-th bus violation recorded on the port since reset, or NULL. */
FTSIM_API const char *ftsim_violation(int port, uint32_t i);
FTSIM_API uint32_t ftsim_violation_count(int port);

/* ---- pins and clock ---------------------------------------------------- */

/* Pin registers of a port: low byte (DBUS) and high byte (CBUS); levels are
 * what the pins read now (outputs from the latch, inputs from whatever
 * drives them). */
typedef struct ftsim_pins {
    uint8_t lowValue, lowDirection, lowLevels;
    uint8_t highValue, highDirection, highLevels;
    uint8_t highPinCount; /* 4 FT2232D, 8 FT2232H/FT232H, 0 FT4232H */
} ftsim_pins;
FTSIM_API int ftsim_pins_get(int port, ftsim_pins *out);
/* External drive of input pins: bank 0 low byte, 1 high byte; pins in mask
 * read the matching bit of levels while they are inputs; mask 0 lets them
 * float back to the pull level. */
FTSIM_API int ftsim_drive(int port, int bank, uint8_t mask, uint8_t levels);
/* A board fault: pins in mask are shorted to ground (bit 0 in levels) or to
 * the supply (bit 1) and read that level whether the chip drives them or
 * not, as do the devices on them; mask 0 clears it. Stays across mode
 * changes, until the next ftsim_reset. The internal loopback (0x84) joins
 * data out to data in inside the chip and does not see it. */
FTSIM_API int ftsim_stick(int port, int bank, uint8_t mask, uint8_t levels);
/* Level (0 or 1) that floating inputs read; 1 at reset (the chips' pull-ups). */
FTSIM_API int ftsim_set_pull(int port, int level);

/* SCK frequency the port's MPSSE runs at now, in Hz. */
FTSIM_API double ftsim_sck_hz(int port);
/* The port's modelled time in ns: the wall time a real adapter would have
 * taken up to the return of the port's last driver call (USB transfers,
 * clocking, latency timer and time-outs, and with catch-up on the host's
 * own time between the calls). */
FTSIM_API uint64_t ftsim_time_ns(int port);
/* The host waits (in modelled time) until the port's MPSSE has run every
 * command it holds, or waits for GPIOL1, and every reply has reached the
 * driver's queue: what the devices saw is then complete. */
FTSIM_API int ftsim_settle(int port);
/* 1 (default, and after ftsim_reset): when the host's clock moved further
 * than the model since a port's previous driver call, the port's time
 * catches up, so the caller's sleeps and CPU time count. 0: modelled time
 * only (each call costs 1 us), reproducible to the nanosecond. */
FTSIM_API int ftsim_catch_up(int on);
/* What a port did since the topology was built: time SCK ran (data and
 * clock-only commands), USB packets toward the chip (out) and toward the
 * host carrying data (in), and the data bytes each way. */
typedef struct ftsim_port_stats {
    uint64_t busNs;
    uint64_t outPackets, inPackets;
    uint64_t outBytes, inBytes;
} ftsim_port_stats;
FTSIM_API int ftsim_port_stats_get(int port, ftsim_port_stats *out);
FTSIM_API int ftsim_is_open(int port);
FTSIM_API int ftsim_is_mpsse(int port); /* bit mode 2 set now */

/* ---- faults ------------------------------------------------------------ */

/* The nth call (1-based, counted from this call) of entry point `entry`
 * ("FT_Write", ...; "*" for any) returns `status` without effect; with
 * sticky set, so does every later call. */
FTSIM_API int ftsim_fault(const char *entry, uint32_t nth, uint32_t status, int sticky);
/* The nth call of FT_Read or FT_Write (counted from this call) moves at
 * most `count` bytes and still returns FT_OK. */
FTSIM_API int ftsim_short(const char *entry, uint32_t nth, uint32_t count);
/* The nth FT_Write (counted from this call) loses the byte at `offset` on
 * the way to the chip, as a faulty cable or hub may: the call still counts
 * it written. An offset past the write's end loses nothing. */
FTSIM_API int ftsim_drop(uint32_t nth, uint32_t offset);
/* Bad-command replies of a port: mode 0 normal, 1 never answered, 2 late
 * (visible only after `delay` further FT_GetQueueStatus calls). */
FTSIM_API int ftsim_echo_mode(int port, int mode, uint32_t delay);
/* Appends raw bytes to the port's receive queue (stale or flooding data). */
FTSIM_API int ftsim_inject_rx(int port, const uint8_t *bytes, uint32_t len);
/* From now on every call on the port's handle fails with FT_DEVICE_NOT_FOUND
 * (4 for FT_Close is not modelled: FT_Close still releases it). */
FTSIM_API int ftsim_unplug(int port);
/* The next FT_GetDeviceInfoList reports `delta` more entries than the
 * preceding FT_CreateDeviceInfoList counted (writing only those it counted). */
FTSIM_API int ftsim_list_count_delta(int delta);
/* 0 (default): time-outs pass in modelled time only; 1: a call ended by its
 * time-out also sleeps that long on the host. */
FTSIM_API int ftsim_real_timeouts(int on);
FTSIM_API void ftsim_clear_faults(void);
/* The fault rules (status, short and drop) whose call has not come yet. */
FTSIM_API uint32_t ftsim_faults_pending(void);

/* ---- trace ------------------------------------------------------------- */

/* One driver call, in call order across all ports. The trace keeps the most
 * recent 262144 calls, holding up to 64 MiB of payload; older ones drop off the
 * front. Pointers stay valid until the next ftsim_trace_clear or
 * ftsim_reset, or until their call drops off.
 * The USB front end records each URB as the program reaps it, as
 * "USB_BulkOut", "USB_BulkIn" or "USB_Control": status is then 0 or a
 * negative errno (read it as int32_t); args are the endpoint, the buffer
 * length and the actual length, or for USB_Control bmRequestType << 8 |
 * bRequest, wValue and wIndex; written holds the bytes the chip took (or
 * an OUT data stage), returned the bytes that came, each IN packet with its
 * two status bytes; timeNs is the chip's host clock at the reap. */
typedef struct ftsim_call {
    const char *entry; /* "FT_Write", "USB_BulkOut" */
    int port;          /* -1 for calls without a handle, requests of no interface */
    uint32_t status;
    uint32_t args[3];       /* numeric arguments as passed (count, mask, mode ...) */
    const uint8_t *written; /* FT_Write: bytes accepted */
    uint32_t writtenLength;
    const uint8_t *returned; /* FT_Read: bytes delivered */
    uint32_t returnedLength;
    uint64_t timeNs; /* port's modelled time at the call (after catching up) */
    uint64_t hostNs; /* host monotonic clock at the call (real sleeps show here) */
} ftsim_call;
FTSIM_API uint32_t ftsim_trace_count(void);
FTSIM_API int ftsim_trace_get(uint32_t i, ftsim_call *out);
FTSIM_API void ftsim_trace_clear(void);
/* The trace as text, one call a line, with FT_Write payloads decoded as
 * MPSSE commands ("80 08 0B  low byte: value 08 dir 0B"). Owned by the
 * simulator; valid until the next call of this function. */
FTSIM_API const char *ftsim_trace_text(void);
/* Waveform of a port (SCK, MOSI, MISO, DBUS3-7, CBUS0-7) from now until
 * ftsim_vcd_stop, written as VCD. */
FTSIM_API int ftsim_vcd_start(int port, const char *path);
FTSIM_API int ftsim_vcd_stop(int port);

#ifdef __cplusplus
}
#endif

#endif
