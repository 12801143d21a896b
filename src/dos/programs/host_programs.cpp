/*
 * Turns a command name into the program to run. A bare name is answered from decided_ or searched
 * for once and stored there; a file that search finds must pass Held first. A name that gives a
 * place skips both the table and Held.
 */
#include "dos/programs/host_programs.h"

#include <utility>

#include "dos/kernel/ascii.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

HostPrograms::HostPrograms(std::string startDirectory) : startDirectory_(std::move(startDirectory)) {}

ProgramLocation HostPrograms::Locate(const CommandSession& session, const std::string& name) {
    if (name.empty())
        return {};
    if (NamesAPlace(name))
        return LocateInPlace(session, name);
    // The first spelling used settles the rest: after "pkzip", "PKZIP" gets the same answer
    // without a search.
    const std::string key = UpperCase(name);
    auto decided = decided_.find(key);
    if (decided != decided_.end())
        return decided->second;

    ProgramLocation found = Held(LocateInDirectory(HostPath(startDirectory_), name));
    // A file in the start directory that could not be held also arrives here as NotFound, so the
    // search goes on.
    if (found.kind == ProgramLocation::Kind::NotFound) {
        if (HostRunner runner = FindHostEquivalent(name)) {
            found.kind = ProgramLocation::Kind::HostEquivalent;
            found.runner = runner;
            found.hostTool = HostToolOf(name);
        } else {
            const HostPath onPath = FindOnPath(session, name);
            if (!onPath.Empty())
                found = Held(ProgramAt(onPath));
        }
    }
    decided_.emplace(key, found);
    return found;
}

ProgramLocation HostPrograms::Held(ProgramLocation found) {
    if (found.kind != ProgramLocation::Kind::BatchFile && found.kind != ProgramLocation::Kind::Executable)
        return found;
    // The very file found now is what every later command of this name runs, though a restore
    // unpack a file of that name over it.
    found.held = HoldProgram(found);
    // The default location reads as NotFound.
    return found.held ? found : ProgramLocation{};
}

}  // namespace keepsafe
