// The ftsim_* control calls (first cut: every call refuses).
#include "ftsim.h"

extern "C" {
int ftsim_reset(void) { return -1; }
int ftsim_set_topology(const char *) { return -1; }
const char *ftsim_last_error(void) { return "not implemented"; }
int ftsim_port_count(void) { return 0; }
int ftsim_flash_read(int, int, uint32_t, uint8_t *, uint32_t) { return -1; }
int ftsim_flash_write(int, int, uint32_t, const uint8_t *, uint32_t) { return -1; }
int ftsim_flash_load(int, int, const char *) { return -1; }
int ftsim_flash_save(int, int, const char *) { return -1; }
int ftsim_regs_read(int, int, uint8_t, uint8_t *) { return -1; }
int ftsim_regs_write(int, int, uint8_t, uint8_t) { return -1; }
int ftsim_device_stats_get(int, int, ftsim_device_stats *) { return -1; }
int ftsim_device_last_frame(int, int, uint8_t *, uint8_t *, uint32_t, uint32_t *) { return -1; }
const char *ftsim_violation(int, uint32_t) { return nullptr; }
uint32_t ftsim_violation_count(int) { return 0; }
int ftsim_pins_get(int, ftsim_pins *) { return -1; }
int ftsim_drive(int, int, uint8_t, uint8_t) { return -1; }
int ftsim_set_pull(int, int) { return -1; }
double ftsim_sck_hz(int) { return 0; }
uint64_t ftsim_time_ns(int) { return 0; }
int ftsim_is_open(int) { return 0; }
int ftsim_is_mpsse(int) { return 0; }
int ftsim_fault(const char *, uint32_t, uint32_t, int) { return -1; }
int ftsim_short(const char *, uint32_t, uint32_t) { return -1; }
int ftsim_echo_mode(int, int, uint32_t) { return -1; }
int ftsim_inject_rx(int, const uint8_t *, uint32_t) { return -1; }
int ftsim_unplug(int) { return -1; }
int ftsim_list_count_delta(int) { return -1; }
int ftsim_real_timeouts(int) { return -1; }
void ftsim_clear_faults(void) {}
uint32_t ftsim_trace_count(void) { return 0; }
int ftsim_trace_get(uint32_t, ftsim_call *) { return -1; }
void ftsim_trace_clear(void) {}
const char *ftsim_trace_text(void) { return ""; }
int ftsim_vcd_start(int, const char *) { return -1; }
int ftsim_vcd_stop(int) { return -1; }
}
