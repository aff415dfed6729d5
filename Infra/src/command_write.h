// Sends one MPSSE command in one driver write. The count the driver reports
// as written is not compared with the count sent: a short write shows up as
// a missing reply or echo later.
#ifndef TARNWICK_COMMAND_WRITE_H
#define TARNWICK_COMMAND_WRITE_H

#include "ftdi_infra.h"
#include "mpsse_commands.h"

[[nodiscard]] inline FT_STATUS Dev_WriteCommand(FT_HANDLE handle,
                                                const mpsse::CommandBuffer &command) noexcept
{
    uint32_t written = 0;
    return Infra_Driver().write(handle, command.data(), command.size(), &written);
}

#endif
