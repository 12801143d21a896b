#include "restore/restore_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <map>
#include <set>
#include <system_error>

#include "archive/archive_file.h"
#include "archive/zip_directory.h"
#include "dos/kernel/dos_failure.h"
#include "host/case_free_names.h"
#include "host/host_files.h"
#include "restore/restore_checks.h"
#include "restore/restore_trust.h"

namespace keepsafe {

namespace {

constexpr std::uint64_t StatBlock = 512;  // the unit of st_blocks

// Where a step's archive and target lead on the host; a name that cannot be resolved (a drive not
// mapped) is the step's problem.
void Place(ProgramContext& ctx, SetStep& step) {
    step.shown = TypedArg2(ctx.args) + step.step->ArchiveName;
    const PlannedDirectory& target = Plan(ctx)[step.step->Target];
    if (!target.host) {
        step.problem = FailureText("Not restored", step.shown, target.host.Reason());
        return;
    }
    try {
        step.archive = ctx.dos.Paths().Resolve(step.shown);
    } catch (const DosFailure& failure) {
        step.problem = FailureText("Not restored", step.shown, failure.what());
        return;
    }
    step.target = target.host.Value();
    step.resolved = true;
}

// The members' own names, gathered the first time a case-free match asks.
class MemberNames {
  public:
    explicit MemberNames(const MemberList& members) : members_(members) {}
    bool Has(const std::string& name) {
        if (!gathered_)
            for (std::size_t i = 0; i < members_.size(); ++i) names_.emplace(members_.Name(i));
        gathered_ = true;
        return names_.count(name) != 0;
    }

  private:
    const MemberList& members_;
    std::set<std::string, std::less<>> names_;
    bool gathered_ = false;
};

// The file there under name, exactly; or the one the same but for case that the unzipper writes
// onto (a regular file only, claimed by this member alone, and no member's own name).
void LookUpPlace(SetStep& step, std::size_t index, const std::string& name, CaseFreeNames& names,
                 const std::map<std::string, int>& claims, MemberNames& memberNames) {
    struct stat st {};
    std::string there = name;
    // A name no entry there matches, even but for case, is nothing there: no look needed.
    const bool flat = name.find('/') == std::string::npos;
    if (flat && names.ReadWhole() && !names.Find(name))
        return;
    if (::lstat(step.target.Child(there).CStr(), &st) != 0) {
        if (!flat)
            return;
        const std::optional<std::string> match = names.Find(name);
        if (!match || *match == name || memberNames.Has(*match) || claims.at(*match) != 1 ||
            ::lstat(step.target.Child(*match).CStr(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        there = *match;
    }
    Landing landing;
    landing.mode = st.st_mode;
    landing.blocks = static_cast<std::uint64_t>(st.st_blocks) * StatBlock;
    landing.owner = st.st_uid;
    landing.device = st.st_dev;
    landing.inode = st.st_ino;
    step.members.Land(index, there, landing);
}

// The directories on a member's way: those not there are made, one that is a link or no directory
// blocks it (and the reason is said).
std::string LookUpWay(SetStep& step, const std::string& name, std::set<std::string>& made) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string way = name.substr(0, slash);
        if (made.count(way) != 0)
            continue;
        struct stat st {};
        if (::lstat(step.target.Child(way).CStr(), &st) != 0) {
            made.insert(way);
            step.madeDirectories.push_back(way);
        } else if (S_ISLNK(st.st_mode)) {
            return "its way leads through the link " + step.target.Child(way).Shown();
        } else if (!S_ISDIR(st.st_mode)) {
            return "its way leads through the file " + step.target.Child(way).Shown();
        }
    }
    return "";
}

void LookUpLandings(SetStep& step) {
    for (HostPath up = step.target; !PathExists(up) && up.Str() != "/"; up = up.Parent())
        step.targetMissing = up.Str();
    MemberNames memberNames(step.members);
    CaseFreeNames names(step.target);
    const MemberList& members = step.members;
    // Whether a member lands at all: no directory entry, link or name that leads off does.
    const auto lands = [&members](std::size_t i) {
        return !members.IsDirectory(i) && !members.IsLink(i) && !NameLeadsOff(std::string(members.Name(i)));
    };
    std::map<std::string, int> claims;  // the case-free matches, by how many members claim each
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string name(members.Name(i));
        if (!lands(i) || name.find('/') != std::string::npos)
            continue;
        // The directory's names first: only a member that matches one is looked at.
        const std::optional<std::string> match = names.Find(name);
        if (match && !PathExists(step.target.Child(name)))
            ++claims[*match];
    }
    std::set<std::string> made;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!lands(i))
            continue;
        const std::string name(members.Name(i));
        if (std::string blocked = LookUpWay(step, name, made); !blocked.empty())
            step.members.Block(i, std::move(blocked));
        else
            LookUpPlace(step, i, name, names, claims, memberNames);
    }
}

// The step's members from its archive's directory, and where each lands; the reason when the
// directory cannot be walked.
std::string ListAndLookUp(SetStep& step) {
    ArchiveFile file(step.pin, 64 * 1024);
    const Result<ZipDirectory> end = ReadZipEnd(file);
    if (!end)
        return end.Reason();
    // As many members as the end record says (which its directory can hold), their names no more
    // than the directory's bytes besides the entries' fixed headers.
    const ZipDirectory& directory = end.Value();
    constexpr std::uint64_t EntryHeaderSize = 46;
    step.members.Reserve(static_cast<std::size_t>(directory.entries),
                         static_cast<std::size_t>(directory.size - directory.entries * EntryHeaderSize));
    const Outcome walked = ForEachZipEntry(file, directory, [&step](ZipEntry&& entry) {
        step.members.Add(entry.name, entry.size, entry.crc, entry.IsSymbolicLink());
    });
    if (!walked)
        return walked.Reason();
    LookUpLandings(step);
    return "";
}

}  // namespace

void ReadSetStep(SetStep& step) {
    step.pin = ::open(step.archive.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (step.pin < 0 || ::fstat(step.pin, &st) != 0) {
        step.problem = FailureText("Not restored", step.shown,
                                   errno == ENOENT ? "it is not there" : SystemFailure(errno).reason);
        return;
    }
    step.tested = StampOf(st);
    // The members listed and their landings looked up while the archive is tested: both only read,
    // and what they found counts only for an archive that passed.
    std::future<std::string> listing;
    try {
        listing = std::async(std::launch::async, [&step] { return ListAndLookUp(step); });
    } catch (const std::system_error&) {
        // no thread to be had: listed after the test
    }
    const bool listed = listing.valid();
    const ArchiveTest test = TestArchiveWhole(step.archive, step.pin);
    const std::string unlisted = listed ? listing.get() : "";
    if (test.problem) {
        step.problem = test.problem;
        return;
    }
    if (const std::string why = listed ? unlisted : ListAndLookUp(step); !why.empty()) {
        step.problem = FailureText("Not restored", step.shown, why);
        return;
    }
    if (const std::optional<std::string> changed = ArchiveChanged(step)) {
        step.problem = FailureText("Not restored", step.shown, *changed);
        return;
    }
}

ArchiveIdentity StampOf(const struct stat& st) {
    ArchiveIdentity id;
    id.known = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.changed = st.st_ctim;
    return id;
}

bool SameStamp(const ArchiveIdentity& a, const ArchiveIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

std::optional<std::string> ArchiveChanged(const SetStep& step) {
    struct stat held {
    }, named{};
    if (::lstat(step.archive.CStr(), &named) != 0 || named.st_dev != step.tested.device ||
        named.st_ino != step.tested.inode)
        return "its name leads to another file than the one tested";
    if (step.pin < 0 || ::fstat(step.pin, &held) != 0 || !SameStamp(StampOf(held), step.tested) ||
        !SameStamp(StampOf(named), step.tested))
        return "it changed after it was tested";
    return std::nullopt;
}

RestoreSet::~RestoreSet() {
    for (std::size_t i = 0; i < steps.size(); ++i) Release(i);
}

void RestoreSet::Release(std::size_t index) {
    if (steps[index].pin >= 0)
        ::close(steps[index].pin);
    steps[index].pin = -1;
}

void ReadWholeSet(ProgramContext& ctx, RestoreSet& set) {
    set.steps.resize(RestoreOrder.size());
    std::vector<std::future<void>> reading;
    for (std::size_t i = 0; i < RestoreOrder.size(); ++i) {
        SetStep& step = set.steps[i];
        step.step = &RestoreOrder[i];
        Place(ctx, step);
        if (!step.resolved)
            continue;
        try {
            reading.push_back(std::async(std::launch::async, [&step] { ReadSetStep(step); }));
        } catch (const std::system_error&) {
            ReadSetStep(step);  // no thread to be had: read here
        }
    }
    for (std::future<void>& done : reading) done.get();
}

}  // namespace keepsafe
