// tarnwick::transaction, a command of the ::tarnwick namespace outside the
// ensemble; its client data is the interpreter's handle registry.
#ifndef TARNWICK_CMD_TRANSACTION_H
#define TARNWICK_CMD_TRANSACTION_H

#include <tcl.h>

inline constexpr const char *kTransactionCommand = "::tarnwick::transaction";

int Cmd_Transaction(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

#endif
