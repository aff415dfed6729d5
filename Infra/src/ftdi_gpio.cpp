// The eight upper (high-byte) pins of an MPSSE channel, one command each. The
// receive queue is not emptied first: a read takes the first byte waiting.
#include "channel_lock.h"
#include "command_write.h"

extern "C" TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL FT_WriteGPIO(FT_HANDLE handle, uint8_t direction,
                                                                 uint8_t value) noexcept
{
    const ChannelLock lock(handle);
    mpsse::CommandBuffer command;
    command.setHighBits(value, direction);
    return Dev_WriteCommand(handle, command);
}

extern "C" TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL FT_ReadGPIO(FT_HANDLE handle, uint8_t *value) noexcept
{
    if (value == nullptr)
        return FT_INVALID_PARAMETER;
    const ChannelLock lock(handle);
    mpsse::CommandBuffer command;
    command.readHighBits().sendImmediate();
    if (FT_STATUS s = Dev_WriteCommand(handle, command); s != FT_OK)
        return s;
    uint8_t levels = 0;
    uint32_t delivered = 0;
    if (FT_STATUS s = Infra_ReadAll(handle, &levels, 1, &delivered, kUnknownPace); s != FT_OK)
        return s;
    *value = levels;
    return FT_OK;
}
