#pragma once
// The host tools the host equivalents and the runs use (zip, unzip, arj, tar, rclone): each found
// on PATH at its first lookup (which a run makes at its start), held open, and run from that very
// file at every command after, whatever turns up later under its name in a directory on PATH.
#include <optional>
#include <string>

#include "dos/shell/command_session.h"
#include "host/host_path.h"

namespace keepsafe {

// The tool as its first lookup in this session found it (FindOnPath: never in a BBS directory),
// held; the same answer at every lookup after, found or not.
const HeldTool& HostTool(CommandSession& session, const std::string& tool);

// A failure line naming the held tool when it is no longer the file that was found (a file written
// over, replaced or removed since); nothing while it is.
std::optional<std::string> HeldToolChanged(const HeldTool& tool);

// The path a held tool is run by, for a program started outside the interpreter (an archive's
// tester, rclone, tar's read-back): /proc/self/fd/N, shown as where it was found; empty when the
// tool was never found. A tool that changed since is a DosFailure naming it.
HostPath HeldToolPath(CommandSession& session, const std::string& tool);

}  // namespace keepsafe
