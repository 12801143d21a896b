/*
 * Looks each host tool up on PATH once per session and keeps the answer in session.tools, from
 * which later calls are served. HeldToolPath goes through HostTool and then HeldToolChanged, so a
 * changed file throws and no path to it is handed out.
 */
#include "dos/shell/host_tools.h"

#include "dos/kernel/dos_failure.h"
#include "dos/shell/program_launcher.h"
#include "host/child_process.h"

namespace keepsafe {

const HeldTool& HostTool(CommandSession& session, const std::string& tool) {
    const auto known = session.tools.find(tool);
    if (known != session.tools.end())
        return known->second;
    HeldTool found;
    const HostPath onPath = FindOnPath(session, tool);
    if (!onPath.Empty()) {
        ProgramLocation location;
        location.kind = ProgramLocation::Kind::Executable;
        location.hostPath = onPath;
        if (std::shared_ptr<const HeldProgram> held = HoldProgram(location)) {
            found.path = onPath;
            found.held = std::move(held);
        }
    }
    // A miss is stored too, so a tool installed later in the session stays unfound.
    return session.tools.emplace(tool, std::move(found)).first->second;
}

std::optional<std::string> HeldToolChanged(const HeldTool& tool) {
    // A tool never found counts as unchanged, so callers must test Found() themselves.
    if (!tool.Found() || StillAsHeld(*tool.held))
        return std::nullopt;
    return FailureText("Program changed", tool.path.Str(),
                       "it is no longer the file KeepSafe found when it started; it is not run");
}

HostPath HeldToolPath(CommandSession& session, const std::string& tool) {
    const HeldTool& found = HostTool(session, tool);
    if (!found.Found())
        return HostPath();
    if (const std::optional<std::string> changed = HeldToolChanged(found))
        throw DosFailure(*changed);
    return HostPath(HeldProgramPath(found.held->fd), found.path.Str());
}

}  // namespace keepsafe
