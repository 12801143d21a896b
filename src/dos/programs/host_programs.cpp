#include "dos/programs/host_programs.h"

#include "dos/programs/host_equivalents.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

ProgramLocation HostPrograms::Locate(const CommandSession& session, const std::string& name) {
    if (name.empty())
        return {};
    if (NamesAPlace(name))
        return LocateInPlace(session, name);
    ProgramLocation found = LocateInDirectory(session.paths.CurrentHostDirectory(), name);
    if (found.kind != ProgramLocation::Kind::NotFound)
        return found;
    if (HostRunner runner = FindHostEquivalent(name)) {
        found.kind = ProgramLocation::Kind::HostEquivalent;
        found.runner = runner;
        return found;
    }
    const std::string onPath = FindOnPath(session, name);
    if (!onPath.empty())
        return ProgramAt(onPath);
    return {};
}

}  // namespace keepsafe
