#pragma once
// What the TAPE equivalent's two runs share: the tape TAPE names, the place a DOS pattern names, and
// the end of a run refused; and the restore run itself (host_tool_tape_restore.cpp).
#include <optional>
#include <string>

#include "dos/shell/command_line.h"
#include "dos/shell/command_session.h"
#include "host/host_path.h"
#include "tape/tape_device.h"

namespace keepsafe {

HostPath TapeDevice(const CommandSession& session);
// The run ended with words on standard error, tar's code for a fatal error and problem, when given, for
// the caller.
CommandResult Stopped(CommandSession& session, const std::string& failure,
                      std::optional<std::string> problem = std::nullopt);
// The end of a run refused, if it is.
std::optional<CommandResult> Refusal(CommandSession& session, const std::optional<TapeRefusal>& refusal);
// The directory a DOS pattern looks in ("\*.*" the drive's root; a directory named alone stands for
// all of its files), and the end of a run refused for the place or the tape, if it is.
std::optional<CommandResult> TapePlace(CommandSession& session, const std::string& pattern,
                                       const HostPath& tape, const char* failed, HostPath& directory);

// TAPE RESTORE source destination (host_tool_tape_restore.cpp).
CommandResult RestoreTape(CommandSession& session, const CommandLine& command,
                          const std::string& destination);

}  // namespace keepsafe
