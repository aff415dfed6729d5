// Sends one MPSSE command in one driver write; what a short write leaves is
// sent after it, so the chip never waits for the rest of a command.
#ifndef TARNWICK_COMMAND_WRITE_H
#define TARNWICK_COMMAND_WRITE_H

#include "ftdi_infra.h"
#include "mpsse_commands.h"

[[nodiscard]] inline FT_STATUS Dev_WriteCommand(FT_HANDLE handle,
                                                const mpsse::CommandBuffer &command) noexcept
{
    uint32_t written = 0;
    return Infra_WriteAll(handle, command.data(), command.size(), &written, kUnknownPace);
}

#endif
