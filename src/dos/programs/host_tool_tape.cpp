// TAPE through GNU tar, on the tape device that TAPE names (tar's own convention).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/dos_wildcards.h"
#include "dos/programs/host_equivalents.h"
#include "dos/programs/tape_links.h"
#include "dos/shell/program_launcher.h"
#include "host/child_process.h"
#include "host/directory_reader.h"
#include "host/host_files.h"
#include "host/scratch.h"
#include "host/text_lines.h"

namespace keepsafe {

namespace {

const char* const DefaultTapeDevice = "/dev/st0";

// The name a tape that is a file is written under until it reads back: its last character '$'.
std::string TemporaryTapeName(std::string tape) {
    tape.back() = '$';
    return tape;
}

// "/S", "/O", "/V=": a slash, one letter, perhaps an '=' and a value. A Linux path is no option.
bool IsOption(const std::string& word) {
    return word.size() >= 2 && word[0] == '/' && word[1] != '/' && (word.size() == 2 || word[2] == '=');
}

HostPath TapeDevice(const CommandSession& session) {
    std::string device = EnvironmentValue(session, "TAPE");
    if (device.empty())
        device = DefaultTapeDevice;
    if (device[0] != '/')
        return session.paths.CurrentHostDirectory().Child(device);
    return HostPath(device);
}

// A member name as tar's index file gives it, with tar's escapes ("\\n", "\\\\", "\\ooo") undone.
std::string UnescapedName(const std::string& line) {
    std::string name;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            name += line[i];
            continue;
        }
        const char c = line[++i];
        if (c >= '0' && c <= '7') {
            int value = 0;
            for (int digits = 0; digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7';
                 ++digits, ++i)
                value = value * 8 + (line[i] - '0');
            --i;
            name += static_cast<char>(value);
            continue;
        }
        switch (c) {
            case 'n':
                name += '\n';
                break;
            case 't':
                name += '\t';
                break;
            case 'r':
                name += '\r';
                break;
            case 'f':
                name += '\f';
                break;
            case 'v':
                name += '\v';
                break;
            case 'a':
                name += '\a';
                break;
            case 'b':
                name += '\b';
                break;
            default:
                name += c;
                break;  // "\\", "\\?" and the like: the character itself
        }
    }
    return name;
}

// The directory a DOS pattern looks in and the pattern for its names: "\*.*" is every file of
// the drive's root; a directory named alone stands for all of its files.
void PatternPlace(const CommandSession& session, const std::string& pattern, HostPath& directory,
                  std::string& names) {
    DosPathTail tail = SplitLastComponent(pattern);
    names = tail.last.empty() ? "*.*" : tail.last;
    directory =
        tail.directory.empty() ? session.paths.CurrentHostDirectory() : session.paths.Resolve(tail.directory);
    if (names.find_first_of("*?") == std::string::npos) {
        const HostPath whole = session.paths.Resolve(pattern);
        if (IsDirectory(whole)) {
            directory = whole;
            names = "*.*";
        }
    }
}

// The Linux root as a drive's root is the whole system, other disks and /proc included: a tape of
// it is never what the sysop meant.
std::string RefusedRoot(const HostPath& directory) {
    if (RealPlace(directory).Str() != "/")
        return "";
    return FailureText("Tape refused", "/",
                       "the drive's root is the whole system; map the BBS's drive in KEEPSAFE_DRIVES "
                       "(for example C=/srv/bbs)");
}

bool IsConfigured(const CommandSession& session, const HostPath& path) {
    for (const HostPath& directory : session.configuredDirectories) {
        if (directory == path)
            return true;
    }
    return false;
}

// Names under top (relative to it) of every file and directory, each directory's own in byte order,
// on the file system of the directory they are found in only, as a DOS drive is one disk. A
// symbolic link is taken as a link, but for a directory the sysop configured (a BBS directory made
// a link to another disk), whose files are taken through it as the archive backups take them. The
// tape and its temporary are never taken.
std::vector<std::string> CollectEntries(const CommandSession& session, const HostPath& top,
                                        const std::vector<HostPath>& leftOut) {
    std::vector<std::string> entries;
    struct stat topStat {};
    if (::stat(top.CStr(), &topStat) != 0)
        return entries;
    struct Pending {
        std::string relative;
        dev_t device;
    };
    std::vector<Pending> pending{{"", topStat.st_dev}};
    while (!pending.empty()) {
        const Pending here = pending.back();
        pending.pop_back();
        const HostPath directory = here.relative.empty() ? top : top.Child(here.relative);
        std::vector<std::string> names = EntryNames(directory);
        std::sort(names.begin(), names.end());
        std::vector<Pending> subdirectories;
        for (const std::string& name : names) {
            const HostPath host = directory.Child(name);
            const std::string inside = here.relative.empty() ? name : here.relative + "/" + name;
            struct stat st {};
            if (::lstat(host.CStr(), &st) != 0)
                continue;
            bool left = false;
            for (const HostPath& out : leftOut) left = left || SameFile(host, out) || host == out;
            if (left)
                continue;
            if (S_ISLNK(st.st_mode) && IsConfigured(session, host)) {
                struct stat through {};
                if (::stat(host.CStr(), &through) == 0 && S_ISDIR(through.st_mode))
                    subdirectories.push_back({inside, through.st_dev});
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if (st.st_dev == here.device) {
                    entries.push_back(inside);
                    subdirectories.push_back({inside, st.st_dev});
                }
            } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
                entries.push_back(inside);
            }
        }
        pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
    return entries;
}

// What tar --compare says of one member: its name and the difference, or nothing for a line that
// is not one ("tar: Exiting with failure status").
struct TapeDifference {
    std::string name;
    std::string what;
};
bool ReadDifference(std::string line, TapeDifference& difference) {
    if (line.compare(0, 5, "tar: ") == 0)
        line.erase(0, 5);
    for (const char* what :
         {": Mod time differs", ": Size differs", ": Contents differ", ": Mode differs", ": Uid differs",
          ": Gid differs", ": File type differs", ": Symlink differs",
          ": Warning: Cannot stat: No such file or directory", ": Not linked to ", ": Does not exist"}) {
        const std::size_t at = line.find(what);
        if (at != std::string::npos && at > 0) {
            difference.name = UnescapedName(line.substr(0, at));
            difference.what = line.substr(at + 2);
            return true;
        }
    }
    return false;
}

// The tape read back and held against the files. A file that changed after the tape began (its
// change time says so) or that is gone is kept as tar read it and named in a note; any other
// difference, or a tape that cannot be read back, is a failure.
CommandResult CompareTape(CommandSession& session, const HostPath& tape, const HostPath& shownAs,
                          const HostPath& directory, const struct timespec& began) {
    CapturedRun run;
    run.executable = FindOnPath(session, "tar").Str();
    run.arguments = {
        "tar", "-d", "-f", tape.Str(), "--force-local", "-C", directory.Str(), "--quoting-style=escape"};
    run.environment = ProgramEnvironment(session);
    std::string output;
    run.onOutput = [&output](std::string_view piece) { output.append(piece); };
    const Result<ChildEnd> end = RunCaptured(run);
    if (!end)
        return FinishedWith(session, 2,
                            FailureText("Tape backup failed", shownAs.Str(),
                                        "tar could not be started to read it back (" + end.Reason() + ")"));
    if (end->Succeeded())
        return FinishedWith(session, 0);
    if (!end->exited || end->exitCode != 1)
        return FinishedWith(session, end->exited ? end->exitCode : 255,
                            FailureText("Tape backup failed", shownAs.Str(),
                                        "the tape could not be read back (tar --compare ended with " +
                                            (end->exited ? "code " + std::to_string(end->exitCode)
                                                         : "signal " + std::to_string(end->signal)) +
                                            ")"));
    const std::string drive = session.paths.CurrentDriveLetter() == 0
                                  ? std::string()
                                  : std::string(1, session.paths.CurrentDriveLetter()) + ":";
    // One note a file, however many ways tar finds it differs: "(mod time differs, size differs)".
    std::vector<std::pair<std::string, std::string>> changes;
    for (const std::string& line : TextLines(output)) {
        TapeDifference difference;
        if (!ReadDifference(line, difference))
            continue;
        const HostPath file = directory.Child(difference.name);
        std::string shown = drive + "\\" + difference.name;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        struct stat st {};
        const bool gone = ::lstat(file.CStr(), &st) != 0;
        const bool changed = gone || st.st_ctim.tv_sec > began.tv_sec ||
                             (st.st_ctim.tv_sec == began.tv_sec && st.st_ctim.tv_nsec >= began.tv_nsec);
        if (!changed)
            return FinishedWith(
                session, 1,
                FailureText("Tape backup failed", shownAs.Str(),
                            "the tape read back differs for " + shown +
                                ", which did not change while it was taped (" + difference.what + ")"));
        std::string what = gone ? std::string("deleted") : difference.what;
        if (!what.empty())
            what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        const auto known = std::find_if(changes.begin(), changes.end(),
                                        [&shown](const auto& change) { return change.first == shown; });
        if (known == changes.end())
            changes.emplace_back(shown, what);
        else if (known->second.find(what) == std::string::npos)
            known->second += ", " + what;
    }
    std::vector<std::string> notes;
    for (const auto& [shown, what] : changes)
        notes.push_back("changed while taped: " + shown + " (" + what + ")");
    CommandResult result = FinishedWith(session, 0);
    if (notes.empty())  // tar found something it did not name: nothing tells that the tape is whole
        return FinishedWith(
            session, 1,
            FailureText("Tape backup failed", shownAs.Str(), "the tape read back differs from the files"));
    result.notes = std::move(notes);
    return result;
}

// Where a tape goes: a device under /dev must be a tape drive (a character device), never a file
// made on the device file system; anything else is a file, written through a temporary beside it
// and renamed over it only once it reads back, so that a failed tape never costs the last one.
// Empty when it may be used, else the failure line, which begins with failed.
std::string RefusedTape(const HostPath& tape, const std::string& failed) {
    struct stat st {};
    const bool there = ::stat(tape.CStr(), &st) == 0;
    if (tape.Str().compare(0, 5, "/dev/") == 0) {
        if (!there)
            return FailureText(
                failed, tape.Str(),
                "there is no tape drive of that name; set TAPE to the tape device or to a file");
        if (!S_ISCHR(st.st_mode))
            return FailureText(failed, tape.Str(), "it is not a tape device");
        return "";
    }
    if (there && !S_ISREG(st.st_mode))
        return FailureText(failed, tape.Str(), "it is neither a tape device nor a file");
    return "";
}

// A tape drive wound back to the start of the tape: the tape restored must be the very tape listed,
// and a drive that does not rewind on its own (/dev/nst0) would give the second reading the next
// file on the tape. Empty when it is wound back (or is a file, read from its start each time), else
// the failure line.
std::string RewoundTape(const HostPath& tape) {
    if (tape.Str().compare(0, 5, "/dev/") != 0)
        return "";
    const int fd = ::open(tape.CStr(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct mtop rewind {};
    rewind.mt_op = MTREW;
    rewind.mt_count = 1;
    const int error = fd < 0 ? errno : ::ioctl(fd, MTIOCTOP, &rewind) == 0 ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
    if (error == 0)
        return "";
    return FailureText("Tape restore failed", tape.Str(),
                       error == ENOTTY || error == EINVAL
                           ? "it is not a tape drive that can be wound back"
                           : "it cannot be wound back (" + SystemFailure(error).reason + ")");
}

// The list of names goes to tar in a file of its own (NUL-separated), so that a whole drive fits
// and no name can be read as an option.
CommandResult Backup(CommandSession& session, const CommandLine& command,
                     const std::vector<std::string>& operands) {
    if (FindOnPath(session, "tar").Empty())
        return BadCommand(session);
    HostPath directory;
    std::string names;
    try {
        PatternPlace(session, operands.empty() ? "*.*" : operands[0], directory, names);
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("TAPE: ") + failure.what() + "\n");
        return FinishedWith(session, 2);  // tar's code for a fatal error
    }
    const HostPath device = TapeDevice(session);
    for (const std::string& refused : {RefusedRoot(directory), RefusedTape(device, "Tape backup failed")}) {
        if (!refused.empty()) {
            TellUser(session, "TAPE: " + refused + "\n");
            return FinishedWith(session, 2, refused);
        }
    }
    const bool isDevice = device.Str().compare(0, 5, "/dev/") == 0;
    const HostPath written = isDevice ? device : HostPath(TemporaryTapeName(device.Str()));
    if (!isDevice && PathExists(written))
        static_cast<void>(RemoveFile(written));  // a temporary of ours, left by a run broken off
    std::vector<std::string> entries = CollectEntries(session, directory, {device, written});
    std::string listed;
    for (const std::string& name : entries) listed += name + '\0';
    ScratchFile list;
    if (const Outcome made = list.Write(listed); !made) {
        TellUser(session, "TAPE: cannot write the list of files (" + made.Reason() + ")\n");
        return FinishedWith(session, 2);
    }
    HostToolRun run;
    run.arguments = {"-c",
                     "-f",
                     written.Str(),
                     "--force-local",
                     "-C",
                     directory.Str(),
                     "--no-recursion",
                     "--one-file-system",
                     "--null",
                     "--verbatim-files-from",
                     "-T",
                     list.Path().Str()};
    // A tape that is a file holds the user base as an archive does: its owner's alone.
    run.fileMask = 077;
    // When the tape began, by the file system's own clock (the list's change time, just written):
    // the files' change times are held against it, whatever this process's clock says.
    struct timespec began {};
    struct stat listed_at {};
    if (::stat(list.Path().CStr(), &listed_at) == 0)
        began = listed_at.st_ctim;
    else
        ::clock_gettime(CLOCK_REALTIME, &began);
    began.tv_sec -= 1;  // change times are kept in the file system's own steps: the safe side
    CommandResult result = RunHostTool(session, "tar", run, command.redirections);
    // tar's code 1 is "a file changed as it was read" (a log that grows): the tape is whole, and
    // reading it back tells which files it holds as they were and names them.
    const bool changedAsRead = result.programFound && result.errorLevel == 1;
    if (result.programFound && result.errorLevel != 0 && !changedAsRead) {
        result.problem = FailureText("Tape backup failed", device.Str(),
                                     result.errorLevel == 255
                                         ? "tar was broken off or ended by a signal"
                                         : "tar ended with code " + std::to_string(result.errorLevel));
    }
    if (result.programFound && (result.errorLevel == 0 || changedAsRead)) {
        // A tape that took every file may still not give them back (a device that drops what it
        // is given, a bad medium): it is read back and held against the files before it counts.
        result = CompareTape(session, written, device, directory, began);
    }
    if (!isDevice) {
        if (result.programFound && result.errorLevel == 0) {
            const Outcome renamed = RenameFile(written, device);
            const Outcome flushed = renamed ? FlushDirectory(device.Parent()) : renamed;
            if (!flushed) {
                static_cast<void>(RemoveFile(written));
                return FinishedWith(session, 2,
                                    FailureText("Tape backup failed", device.Str(), flushed.Reason()));
            }
        } else {
            static_cast<void>(RemoveFile(written));
        }
    }
    return result;
}

// One member as the tape's listing gives it (tar -tv --numeric-owner --quoting-style=c).
struct TapeMember {
    char type = '-';  // '-' file, 'd' directory, 'l' symbolic link, 'h' hard link, 'c' 'b' 'p' 's' ...
    std::string name;
    std::string target;  // of a link
    long uid = -1, gid = -1;
};

// A C-quoted name from position at ("NAME", with \\ \" \n \t \ooo), and where it ends.
bool ReadQuoted(const std::string& line, std::size_t& at, std::string& name) {
    if (at >= line.size() || line[at] != '"')
        return false;
    name.clear();
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\' || at + 1 >= line.size()) {
            name += c;
            continue;
        }
        c = line[++at];
        if (c >= '0' && c <= '7') {
            int value = 0;
            for (int digits = 0; digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7';
                 ++digits, ++at)
                value = value * 8 + (line[at] - '0');
            --at;
            name += static_cast<char>(value);
            continue;
        }
        const char* escapes = "n\nt\tr\rf\fv\va\ab\b";
        bool known = false;
        for (const char* e = escapes; *e != '\0'; e += 2) {
            if (*e == c) {
                name += e[1];
                known = true;
            }
        }
        if (!known)
            name += c;
    }
    return false;
}

bool ReadMember(const std::string& line, TapeMember& member) {
    const std::size_t quote = line.find('"');
    if (line.empty() || quote == std::string::npos)
        return false;
    member = TapeMember{};
    member.type = line[0];
    const std::size_t ownerAt = line.find_first_not_of(' ', line.find(' '));
    const std::size_t slash = line.find('/', ownerAt);
    if (ownerAt != std::string::npos && slash != std::string::npos && slash < quote) {
        member.uid = std::strtol(line.c_str() + ownerAt, nullptr, 10);
        member.gid = std::strtol(line.c_str() + slash + 1, nullptr, 10);
    }
    std::size_t at = quote;
    if (!ReadQuoted(line, at, member.name))
        return false;
    for (const char* arrow : {" -> ", " link to "}) {
        const std::size_t length = std::char_traits<char>::length(arrow);
        if (line.compare(at, length, arrow) == 0) {
            at += length;
            if (!ReadQuoted(line, at, member.target))
                return false;
        }
    }
    while (member.name.compare(0, 2, "./") == 0) member.name.erase(0, 2);
    return true;
}

// Why the tape may not be restored: a member no BBS tree holds, or one that leads off the tree.
std::string WhyRefused(const TapeMember& member) {
    const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
    switch (member.type) {
        case '-':
        case 'd':
            break;
        case 'l':
            break;  // where it leads is judged once the whole tape is listed (WhyLinksLeadOff)
        case 'h':
            if (!NameStaysInside(member.target))
                return "it holds a hard link leading off the tree, " + quoted(member.name) + " to " +
                       quoted(member.target);
            break;
        case 'c':
        case 'b':
            return "it holds a device node, " + quoted(member.name);
        case 'p':
            return "it holds a FIFO, " + quoted(member.name);
        case 's':
            return "it holds a socket, " + quoted(member.name);
        default:
            return "it holds " + quoted(member.name) + ", which is no file, directory or link";
    }
    if (!NameStaysInside(member.name))
        return "it holds a name leading off the tree, " + quoted(member.name);
    return "";
}

// The tape read through once, its listing (tar -tv) held against what a restore into tree may bring
// back, its links judged against one another and the tree once it is read whole; as root, the
// members whose recorded owner and group exist here are kept for giving them back.
struct TapeListing {
    std::string refused;  // why the tape may not be restored, or the failure to read it
    std::vector<TapeMember> owned;
};
TapeListing ListTape(CommandSession& session, const HostPath& tape, const HostPath& tree) {
    TapeListing listing;
    TapeShape shape;
    const bool asRoot = ::geteuid() == 0;
    CapturedRun run;
    run.executable = FindOnPath(session, "tar").Str();
    run.arguments = {"tar", "-tv", "--numeric-owner", "--quoting-style=c", "-f", tape.Str(), "--force-local"};
    run.environment = ProgramEnvironment(session);
    std::string pending;
    run.onOutput = [&](std::string_view piece) {
        pending.append(piece);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = pending.substr(start, end - start);
            // tar cuts what leads off the tree from a name or a link's target, and says so.
            const std::size_t cut = line.find("tar: Removing leading ");
            if (cut != std::string::npos && listing.refused.empty())
                listing.refused = "it holds names leading off the tree (" + line.substr(cut) + ")";
            TapeMember member;
            if (!listing.refused.empty() || !ReadMember(line, member))
                continue;
            listing.refused = WhyRefused(member);
            AddToShape(shape, member.type, member.name, member.target);
            if (asRoot && member.type != 'h' && member.uid >= 0 &&
                (::getpwuid(static_cast<uid_t>(member.uid)) != nullptr ||
                 ::getgrgid(static_cast<gid_t>(member.gid)) != nullptr))
                listing.owned.push_back(std::move(member));
        }
        pending.erase(0, start);
    };
    const Result<ChildEnd> end = RunCaptured(run);
    if (!end)
        listing.refused = "tar could not be started to read it (" + end.Reason() + ")";
    else if (!end->Succeeded() && listing.refused.empty())
        listing.refused = "it cannot be read (tar -tv ended with " +
                          (end->exited ? "code " + std::to_string(end->exitCode)
                                       : "signal " + std::to_string(end->signal)) +
                          (end->output.empty() ? "" : ": " + end->output.substr(0, end->output.find('\n'))) +
                          ")";
    if (listing.refused.empty())
        listing.refused = WhyLinksLeadOff(shape, tree);
    return listing;
}

// As root, each restored file gets the owner and group the tape recorded, where they exist here,
// by its name beneath the directory restored into with no link followed on the way: a link the
// tape made, or one that stands in the tree, never passes an owner to what it leads to.
void GiveOwnersBack(const HostPath& directory, const std::vector<TapeMember>& owned) {
    for (const TapeMember& member : owned) {
        const uid_t uid = ::getpwuid(static_cast<uid_t>(member.uid)) != nullptr
                              ? static_cast<uid_t>(member.uid)
                              : static_cast<uid_t>(-1);
        const gid_t gid = ::getgrgid(static_cast<gid_t>(member.gid)) != nullptr
                              ? static_cast<gid_t>(member.gid)
                              : static_cast<gid_t>(-1);
        static_cast<void>(ChangeOwnerBeneath(directory, member.name, uid, gid));
    }
}

// TAPE RESTORE source destination: the whole tape into the destination's directory, over the files
// that are there (/O). A tape is outside input: it is listed first and refused whole when it holds
// what no BBS tree does (a device node, a FIFO, a socket) or what leads off the tree (an absolute or
// ".." name, a link to outside); it is extracted without setuid, setgid or world-write bits, and with
// the owners it records only where they exist here.
CommandResult Restore(CommandSession& session, const CommandLine& command,
                      const std::vector<std::string>& operands) {
    if (FindOnPath(session, "tar").Empty())
        return BadCommand(session);
    HostPath directory;
    try {
        std::string names;
        PatternPlace(session, operands[1], directory, names);
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("TAPE: ") + failure.what() + "\n");
        return FinishedWith(session, 2);
    }
    const HostPath tape = TapeDevice(session);
    std::string refused = RefusedRoot(directory);
    if (refused.empty())
        refused = RefusedTape(tape, "Tape restore failed");
    if (refused.empty())
        refused = RewoundTape(tape);
    TapeListing listing;
    if (refused.empty()) {
        listing = ListTape(session, tape, directory);
        if (!listing.refused.empty())
            refused = FailureText("Tape refused", tape.Str(), listing.refused);
    }
    if (refused.empty())
        refused = RewoundTape(tape);
    if (!refused.empty()) {
        TellUser(session, "TAPE: " + refused + "\n");
        return FinishedWith(session, 2, refused);
    }
    HostToolRun run;
    run.arguments = {"-x",
                     "-f",
                     tape.Str(),
                     "--force-local",
                     "-C",
                     directory.Str(),
                     "--overwrite",
                     "--no-same-permissions",
                     "--no-same-owner"};
    run.fileMask = 002;  // with --no-same-permissions: no setuid, setgid or world-write bit comes back
    CommandResult result = RunHostTool(session, "tar", run, command.redirections);
    // Only after a tar that did the whole tape: what one that failed left is not what was listed.
    if (result.programFound && result.errorLevel == 0 && !listing.owned.empty())
        GiveOwnersBack(directory, listing.owned);
    return result;
}

}  // namespace

// The two tape command lines KeepSafe runs: "TAPE backup \\*.* /S" and
// "TAPE RESTORE \\*.* <destination>\\*.* /O /S /V=".
CommandResult RunTape(CommandSession& session, const CommandLine& command) {
    std::vector<std::string> operands, options;
    for (std::size_t i = 1; i < command.words.size(); ++i) {
        (IsOption(command.words[i]) ? options : operands).push_back(command.words[i]);
    }
    std::string verb = command.words.empty() ? "" : UpperCase(command.words[0]);
    std::vector<std::string> upperOptions;
    for (const std::string& option : options) upperOptions.push_back(UpperCase(option));
    const bool everyFile = !operands.empty() && operands[0] == "\\*.*";
    if (verb == "BACKUP" && everyFile && operands.size() == 1 &&
        upperOptions == std::vector<std::string>{"/S"})
        return Backup(session, command, operands);
    const bool destination = operands.size() == 2 && operands[1].size() >= 3 &&
                             operands[1].compare(operands[1].size() - 3, 3, "*.*") == 0;
    if (verb == "RESTORE" && everyFile && destination &&
        upperOptions == std::vector<std::string>{"/O", "/S", "/V="})
        return Restore(session, command, operands);
    return Refused(session, "TAPE",
                   "\"TAPE backup \\*.* /S\" and \"TAPE RESTORE \\*.* <destination>\\*.* /O /S /V=\"", 2);
}

}  // namespace keepsafe
