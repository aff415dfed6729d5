// Channel configuration commands.
#include "commands.h"

int Cmd_GetChannelConfig(HandleRegistry *, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj("not implemented yet", -1));
    return TCL_ERROR;
}

int Cmd_SetChannelConfig(HandleRegistry *, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj("not implemented yet", -1));
    return TCL_ERROR;
}
