#pragma once
// The one question the interpreter asks about a command that is not a built-in: where does its
// name lead? The real answer looks where DOS looks and among the host equivalents of the outside
// programs; tests and the fuzzer answer with stand-ins.
#include <cstdint>
#include <memory>
#include <string>

#include "dos/shell/command_session.h"
#include "host/host_path.h"

namespace keepsafe {

struct CommandLine;

// A program that does its job in this process (a host equivalent, or a test's stand-in).
using HostRunner = CommandResult (*)(CommandSession& session, const CommandLine& command);

// What a held executable was when it was found: its device, inode, size, modification and change
// times (to the nanosecond).
struct HeldIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
    bool operator==(const HeldIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified == o.modified &&
               modifiedNs == o.modifiedNs && changed == o.changed && changedNs == o.changedNs;
    }
};

// A program file as it was when it was found, held so that what runs later is that very file,
// whatever is written over its name meanwhile (a restore unpacking a file of that name): an
// executable held open, a batch file's text read once.
struct HeldProgram {
    int fd = -1;            // an executable, opened when found
    HeldIdentity identity;  // the executable as it was then
    std::string batchText;  // a batch file's bytes, read when found
    HeldProgram() = default;
    ~HeldProgram();
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;
};

struct ProgramLocation {
    enum class Kind { NotFound, BatchFile, Executable, HostEquivalent };
    Kind kind = Kind::NotFound;
    HostPath hostPath;            // BatchFile, Executable
    HostRunner runner = nullptr;  // HostEquivalent
    std::string hostTool;         // HostEquivalent: the host tool it runs (HostTool finds it)
    // BatchFile, Executable: the file itself, when the lookup holds it; else it is run by its path.
    std::shared_ptr<const HeldProgram> held{};
};

class OutsidePrograms {
  public:
    virtual ~OutsidePrograms() = default;
    // Where the command word name leads; NotFound gives "Bad command or file name".
    virtual ProgramLocation Locate(const CommandSession& session, const std::string& name) = 0;
};

}  // namespace keepsafe
