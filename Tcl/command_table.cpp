// The ::tarnwick command table: name, procedure, argument counts and usage
// text of each subcommand, and one checked entry per row.
#include "command_table.h"

#include <array>
#include <utility>

const CommandSpec kCommands[kCommandCount] = {
    {"getNumChannels", Cmd_GetNumChannels, 0, 0, ""},
    {"getChannelInfo", Cmd_GetChannelInfo, 0, 1, "?channel?"},
    {"openChannel", Cmd_OpenChannel, 0, 1, "?channel?"},
    {"initChannel", Cmd_InitChannel, 1, 1, "channelHandle"},
    {"getChannelConfig", Cmd_GetChannelConfig, 1, 1, "channelHandle"},
    {"setChannelConfig", Cmd_SetChannelConfig, 2, 2, "channelHandle configuration"},
    {"closeChannel", Cmd_CloseChannel, 1, 1, "channelHandle"},
    {"readChannel", Cmd_ReadChannel, 2, 3, "channelHandle size ?xferoptions?"},
    {"writeChannel", Cmd_WriteChannel, 2, 4, "channelHandle outdata ?xferoptions? ?nbits?"},
    {"readWriteChannel", Cmd_ReadWriteChannel, 2, 4, "channelHandle outdata ?xferoptions? ?nbits?"},
    {"isBusy", Cmd_IsBusy, 1, 1, "channelHandle"},
    {"changeCS", Cmd_ChangeCS, 1, 1, "channelHandle"},
    {"writeGPIO", Cmd_WriteGPIO, 3, 3, "channelHandle direction value"},
    {"readGPIO", Cmd_ReadGPIO, 1, 1, "channelHandle"},
};

namespace {

template <std::size_t Row> int checkedEntry(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    const CommandSpec &command = kCommands[Row];
    const int args = objc - 1;
    if (args < command.minArgs || args > command.maxArgs) {
        Tcl_WrongNumArgs(interp, 1, objv, command.usage);
        return TCL_ERROR;
    }
    return command.proc(static_cast<HandleRegistry *>(clientData), interp, objc, objv);
}

template <std::size_t... Rows> constexpr auto entriesFor(std::index_sequence<Rows...>)
{
    return std::array<Tcl_ObjCmdProc *, sizeof...(Rows)>{checkedEntry<Rows>...};
}

} // namespace

const std::array<Tcl_ObjCmdProc *, kCommandCount> kCommandEntries =
    entriesFor(std::make_index_sequence<kCommandCount>{});
