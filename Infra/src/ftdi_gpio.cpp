// The eight upper (high-byte) pins of an MPSSE channel, one command each. The
// receive queue is not emptied first: a read takes the first byte waiting.
#include "channel_lock.h"
#include "ftdi_infra.h"
#include "mpsse_commands.h"

extern "C" TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL FT_WriteGPIO(FT_HANDLE handle, uint8_t direction,
                                                                 uint8_t value) noexcept
{
    const ChannelLock lock(handle);
    return Infra_WriteCommand(handle, mpsse::command().setHighBits(value, direction), kUnknownPace);
}

extern "C" TARNWICK_EXPORT FT_STATUS TARNWICK_CDECL FT_ReadGPIO(FT_HANDLE handle, uint8_t *value) noexcept
{
    if (value == nullptr)
        return FT_INVALID_PARAMETER;
    const ChannelLock lock(handle);
    if (FT_STATUS s =
            Infra_WriteCommand(handle, mpsse::command().readHighBits().sendImmediate(), kUnknownPace);
        s != FT_OK)
        return s;
    uint8_t levels = 0;
    if (FT_STATUS s = Infra_ReadByte(handle, &levels, kUnknownPace); s != FT_OK)
        return s;
    *value = levels;
    return FT_OK;
}
