// SPDX-License-Identifier: MIT
// Text form of the call log.
#include "trace.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "mpsse/decoder.h"

namespace ftsim {
namespace {

constexpr const char *kStatusNames[] = {
    "FT_OK",
    "FT_INVALID_HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
    "FT_OTHER_ERROR",
};

#ifdef __linux__
// What a completed URB's status can be, from the kernel's list of the codes
// in urb->status (Documentation/driver-api/usb/error-codes.rst). URBs come
// only from the USB front end, which is Linux's.
struct ErrnoName {
    int code;
    const char *name;
};
constexpr ErrnoName kUrbErrors[] = {
    {ENOENT, "ENOENT"},       {ECONNRESET, "ECONNRESET"}, {EINPROGRESS, "EINPROGRESS"},
    {EPROTO, "EPROTO"},       {EILSEQ, "EILSEQ"},         {ETIME, "ETIME"},
    {ETIMEDOUT, "ETIMEDOUT"}, {EPIPE, "EPIPE"},           {ECOMM, "ECOMM"},
    {ENOSR, "ENOSR"},         {EOVERFLOW, "EOVERFLOW"},   {EREMOTEIO, "EREMOTEIO"},
    {ENODEV, "ENODEV"},       {EXDEV, "EXDEV"},           {EINVAL, "EINVAL"},
    {ESHUTDOWN, "ESHUTDOWN"},
};
#endif

void appendHex(std::string &out, const std::vector<uint8_t> &bytes, size_t max)
{
    char buf[4];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
        out += buf;
    }
    if (bytes.size() > max)
        out += " ...";
}

} // namespace

uint64_t hostNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

const char *statusName(uint32_t status)
{
    return status < std::size(kStatusNames) ? kStatusNames[status] : "FT_UNKNOWN_STATUS";
}

std::string urbStatusName(int status)
{
    if (status == 0)
        return "0";
#ifdef __linux__
    for (const ErrnoName &e : kUrbErrors)
        if (-status == e.code)
            return std::string("-") + e.name;
#endif
    return std::to_string(status);
}

// A URB's line: bulk transfers with their endpoint, buffer and actual
// lengths; requests on endpoint 0 with their setup fields. The bytes of a
// port's MPSSE stream are decoded after it; any others are shown here.
std::string Trace::urbLine(size_t i, const CallRecord &c) const
{
    char buf[192];
    const std::string status = urbStatusName(int32_t(c.status));
    if (c.urb == CallRecord::Urb::Control)
        std::snprintf(buf, sizeof buf, "#%zu %s port %d (type %02X request %02X value 0x%04X index 0x%04X) -> %s  t=%llu ns",
                      i, c.entry, c.port, c.args[0] >> 8, c.args[0] & 0xFF, c.args[1], c.args[2], status.c_str(),
                      static_cast<unsigned long long>(c.timeNs));
    else
        std::snprintf(buf, sizeof buf, "#%zu %s port %d (ep 0x%02X length %u actual %u) -> %s  t=%llu ns", i,
                      c.entry, c.port, c.args[0], c.args[1], c.args[2], status.c_str(),
                      static_cast<unsigned long long>(c.timeNs));
    std::string line = buf;
    if (!c.written.empty() && !c.mpsse) {
        line += "\n    written " + std::to_string(c.written.size()) + ":";
        appendHex(line, c.written, 16);
    }
    if (!c.returned.empty()) {
        line += "\n    returned " + std::to_string(c.returned.size()) + ":";
        appendHex(line, c.returned, 16);
    }
    return line + "\n";
}

std::string Trace::callLine(size_t i, const CallRecord &c) const
{
    if (c.urb != CallRecord::Urb::None)
        return urbLine(i, c);
    char buf[192];
    std::snprintf(buf, sizeof buf, "#%zu %s port %d (%u, %u, %u) -> %s  t=%llu ns", i, c.entry, c.port,
                  c.args[0], c.args[1], c.args[2], statusName(c.status),
                  static_cast<unsigned long long>(c.timeNs));
    std::string line = buf;
    if (!c.returned.empty()) {
        line += "\n    returned " + std::to_string(c.returned.size()) + ":";
        appendHex(line, c.returned, 16);
    }
    return line + "\n";
}

// Decodes the bytes of one write, finishing a command that an earlier write
// on the port began; a command still incomplete is carried to the next one.
void Trace::decodeInto(std::string &out, std::vector<uint8_t> &carry, const CallRecord &c,
                       const ChipTraits &chip)
{
    const bool continued = !carry.empty();
    carry.insert(carry.end(), c.written.begin(), c.written.end());
    std::span<const uint8_t> rest(carry);
    mpsse::Command cmd;
    bool first = true;
    while (mpsse::decodeOne(rest, chip, cmd)) {
        out += (first && continued) ? "    ... " : "    ";
        out += mpsse::describe(cmd) + "\n";
        rest = rest.subspan(cmd.size);
        first = false;
    }
    if (!rest.empty())
        out += "    (" + std::to_string(rest.size()) + " bytes of a command continued in the next write)\n";
    carry.assign(rest.begin(), rest.end());
}

} // namespace ftsim
