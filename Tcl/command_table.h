// The ::tarnwick command table, in registration order, and the argument-count
// check that runs before each command procedure.
#ifndef TARNWICK_COMMAND_TABLE_H
#define TARNWICK_COMMAND_TABLE_H

#include <array>
#include <cstddef>

#include "commands.h"

inline constexpr std::size_t kCommandCount = 14;
extern const CommandSpec kCommands[kCommandCount];
// The Tcl_ObjCmdProc registered for row i: checks the count, then calls kCommands[i].proc.
extern const std::array<Tcl_ObjCmdProc *, kCommandCount> kCommandEntries;

#endif
