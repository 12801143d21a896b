/*
 * Covers batches of tape members before tar writes them, then checks or undoes the result. Cover
 * first sorts a whole batch into one journal step (entries to keep, names about to be made,
 * directory states) without touching the disk, then starts the journal if need be and hands the
 * step to Keep. Fed adds up a checksum for the member covered last, so the data of one member must
 * be fed before the next is covered. ReadBack compares the tree with what Cover and Fed noted, and
 * the run ends in MarkWhole or Undo, both of which do nothing if no journal was begun.
 */
#include "dos/programs/tape_transaction.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

#include "archive/file_crc.h"
#include "host/case_free_names.h"
#include "host/host_files.h"
#include "tape/tape_links.h"
#include "tape/tape_verdict.h"
#include "transaction/journal_end.h"
#include "transaction/keep.h"

namespace keepsafe {

namespace {

// The directory a configured link leads to, whose mode, owner and times tar may change through it.
HostPath Resolved(const HostPath& path) {
    // realpath allocates the buffer itself, hence free as the deleter; when it cannot resolve the
    // path, the path is used as given.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.CStr(), nullptr), &::free);
    return real ? HostPath(real.get()) : path;
}

std::string ReadLink(const HostPath& path) {
    // readlink writes no closing zero, so the string is built from the returned length. A failed
    // read gives an empty string.
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(path.CStr(), target, PATH_MAX);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// What a directory the tape writes in goes back to: the one a configured link leads to, for a link.
bool AddState(JournalStep& step, const HostPath& path, const struct stat& st) {
    // False means the entry is neither a directory nor a link to one, and nothing was recorded;
    // CoverWay then treats it as a file to keep.
    if (S_ISDIR(st.st_mode)) {
        step.states.push_back({path.Str(), StateOf(st)});
        return true;
    }
    struct stat followed {};
    if (!S_ISLNK(st.st_mode) || ::stat(path.CStr(), &followed) != 0 || !S_ISDIR(followed.st_mode))
        return false;
    step.states.push_back({Resolved(path).Str(), StateOf(followed)});
    return true;
}

}  // namespace

Outcome TapeTransaction::Begin() {
    JournalStep first;
    struct stat st {};
    // The main directory's state taken before the journal lands in it.
    for (const HostPath& directory : {main_, tree_})
        if (::lstat(directory.CStr(), &st) == 0)
            AddState(first, directory, st);
    if (const Outcome made = file_.Create(JournalPath()); !made)
        return Failure{"cannot make the journal " + JournalPath().Str() + " (" + made.Reason() + ")"};
    // Set once the journal file exists and before the first lines are written, so a failed append
    // still leaves Undo with something to do, while a failed Create leaves it nothing.
    begun_ = true;
    journal_.steps.push_back(first);
    return file_.Append(StepLines(first));
}

void TapeTransaction::CoverWay(const std::string& way, Covering& covering) {
    // The emplace both tests and marks the name: many members share parent directories, and a
    // second look would list the same directory twice.
    if (!seen_.emplace(way, true).second)
        return;
    const HostPath path = tree_.Child(way);
    struct stat st {};
    if (::lstat(path.CStr(), &st) != 0) {
        covering.step.madeDirectories.push_back(path.Str());
    } else if (!AddState(covering.step, path, st)) {
        // A file where the tape has a directory: tar may put the directory in its place.
        seen_[way] = false;
        // The kept path stays empty until Keep picks a folder. The device goes in at the same
        // index as the entry, and Keep relies on the two lists running in step.
        covering.step.kept.push_back({path.Str(), "", StateOf(st)});
        covering.devices.push_back(st.st_dev);
    }
}

std::optional<std::string> TapeTransaction::CoverMember(const TapeMember& member, Covering& covering) {
    const std::string name = JoinedComponents(LandingName(member.name));
    const std::vector<std::string> parts = NameComponents(name);
    for (const std::string& part : parts)
        if (SameButForCase(part, KeptFolderName) || SameButForCase(part, RestoreJournalName))
            return "it holds " + Quoted(name) +
                   ", which bears the name the restore gives its journal or the "
                   "folder it keeps the live files in";
    if (parts.empty())
        return std::nullopt;  // the tree itself, covered with the journal
    const bool directory = member.kind == MemberKind::Directory;
    std::string way;
    // Only the parents are walked here: for "a/b/c" that is "a", then "a/b", outermost first. The
    // last part is the member itself, handled below.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        way += (way.empty() ? "" : "/") + parts[i];
        CoverWay(way, covering);
    }
    Landed& landed = landed_[name];
    // A name that comes twice on the tape starts afresh, so the later member is the one read back,
    // with its checksum starting at 0.
    landed = Landed{member.kind, member.size, 0, member.linkTarget};
    current_ = name;
    const auto standing = seen_.find(name);
    if (standing != seen_.end()) {
        // Something already covered under this name is not kept a second time, since by now it may
        // be the tape's own file and no longer the live one.
        if (standing->second && !directory)
            return "it holds " + Quoted(name) + " to stand where the tape made a directory";
        standing->second = directory;
        return std::nullopt;
    }
    seen_.emplace(name, directory);
    const HostPath path = tree_.Child(name);
    struct stat st {};
    if (::lstat(path.CStr(), &st) != 0) {
        (directory ? covering.step.madeDirectories : covering.step.madeFiles).push_back(path.Str());
        return std::nullopt;
    }
    struct stat followed {};
    // A link to a directory counts as a directory only when the member is one too. For any other
    // member the link itself is the live entry, and is kept as such.
    const bool aDirectory =
        S_ISDIR(st.st_mode) || (directory && S_ISLNK(st.st_mode) && ::stat(path.CStr(), &followed) == 0 &&
                                S_ISDIR(followed.st_mode));
    if (aDirectory && directory) {
        AddState(covering.step, path, st);
        return std::nullopt;
    }
    if (aDirectory)
        return "it holds " + Quoted(name) + " to stand where a directory of that name stands in the tree";
    covering.step.kept.push_back({path.Str(), "", StateOf(st)});
    covering.devices.push_back(st.st_dev);
    return std::nullopt;
}

Result<HostPath> TapeTransaction::FolderFor(dev_t device, const HostPath& near, bool& isNew) {
    isNew = false;
    const auto there = folders_.find(device);
    if (there != folders_.end())
        return there->second;
    // stat and not lstat: if the main directory is a link, the file system that matters is the one
    // it leads to.
    struct stat main {};
    if (::stat(main_.CStr(), &main) != 0)
        return SystemFailure(errno);
    // A hard link cannot cross file systems, so a live file on another one than the main directory
    // gets a folder beside it. The first such file decides the place for its whole device.
    const HostPath folder = (main.st_dev == device ? main_ : near).Child(KeptFolderName);
    // One standing there already is not this restore's, and never taken for it.
    struct stat standing {};
    if (::lstat(folder.CStr(), &standing) == 0)
        return Failure{folder.Str() + " stands there already, and is not this restore's"};
    folders_.emplace(device, folder);
    isNew = true;
    return folder;
}

std::optional<std::string> TapeTransaction::Keep(Covering& covering) {
    std::vector<HostPath> made;
    for (std::size_t n = 0; n < covering.step.kept.size(); ++n) {
        KeptEntry& entry = covering.step.kept[n];
        bool isNew = false;
        const Result<HostPath> folder = FolderFor(covering.devices[n], HostPath(entry.live).Parent(), isNew);
        if (!folder)
            return "cannot keep " + entry.live + " (" + folder.Reason() + ")";
        if (isNew)
            made.push_back(folder.Value());
        // The count runs through the whole transaction, not one batch: after "t.1" and "t.2", the
        // next batch begins at "t.3" and cannot collide in the same folder.
        entry.kept = folder.Value().Child("t." + std::to_string(++keptCount_)).Str();
    }
    // The step written down before anything it names is made or kept, each folder before it is made.
    journal_.steps.push_back(covering.step);
    if (const Outcome noted = file_.Append(StepLines(covering.step)); !noted)
        return "cannot write the journal " + JournalPath().Str() + " (" + noted.Reason() + ")";
    for (const HostPath& folder : made) {
        journal_.keptFolders.push_back(folder.Str());
        if (const Outcome noted = file_.Append(FolderLine(folder.Str())); !noted)
            return "cannot write the journal " + JournalPath().Str() + " (" + noted.Reason() + ")";
        if (const Outcome folderMade = MakeKeptFolder(folder); !folderMade)
            return "cannot make " + folder.Str() + " (" + folderMade.Reason() + ")";
    }
    for (const KeptEntry& entry : covering.step.kept) {
        bool copied = false;
        if (const Outcome done = KeepFile(HostPath(entry.live), HostPath(entry.kept), copied); !done)
            return "cannot keep " + entry.live + " (" + done.Reason() + ")";
    }
    // The new directory entries must reach the disk too, or a crash could lose the kept names
    // after tar has replaced the live files.
    for (const auto& each : folders_)
        if (const Outcome flushed = FlushDirectory(each.second); !flushed)
            return "cannot keep the live files in " + each.second.Str() + " (" + flushed.Reason() + ")";
    return std::nullopt;
}

std::optional<std::string> TapeTransaction::Cover(const std::vector<TapeMember>& members) {
    Covering covering;
    // A refusal here comes before this batch has written anything to the disk.
    for (const TapeMember& member : members)
        if (std::optional<std::string> words = CoverMember(member, covering))
            return words;
    const JournalStep& step = covering.step;
    if (step.kept.empty() && step.madeFiles.empty() && step.madeDirectories.empty() && step.states.empty())
        return std::nullopt;
    if (!begun_)
        if (const Outcome begun = Begin(); !begun)
            return begun.Reason();
    return Keep(covering);
}

void TapeTransaction::Fed(std::string_view piece) {
    Landed& landed = landed_[current_];
    // crc32 carries on from the earlier value, so "ab" followed by "c" gives the same sum as "abc"
    // in one piece.
    landed.crc = static_cast<std::uint32_t>(
        ::crc32(landed.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
}

std::optional<std::string> TapeTransaction::ReadBack() const {
    for (const auto& [name, landed] : landed_) {
        const HostPath path = tree_.Child(name);
        struct stat st {
        }, followed{}, target{};
        if (::lstat(path.CStr(), &st) != 0)
            return name + " did not land in " + tree_.Shown();
        bool good = true;
        if (landed.kind == MemberKind::File) {
            const Result<std::uint32_t> crc = FileCrc32(path);
            // The test of crc comes before its Value, so a file that cannot be read counts as not
            // good.
            good = S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == landed.size && crc &&
                   crc.Value() == landed.crc;
        } else if (landed.kind == MemberKind::Directory) {
            // Follows links, because CoverMember accepts a link to a directory where the tape has
            // a directory.
            good = ::stat(path.CStr(), &followed) == 0 && S_ISDIR(followed.st_mode);
        } else if (landed.kind == MemberKind::SymbolicLink) {
            good = S_ISLNK(st.st_mode) && ReadLink(path) == landed.target;
        } else if (landed.kind == MemberKind::HardLink) {
            const HostPath linked = tree_.Child(JoinedComponents(landed.target));
            // Inode numbers are unique only within one file system, so the device must match as
            // well.
            good = ::lstat(linked.CStr(), &target) == 0 && target.st_ino == st.st_ino &&
                   target.st_dev == st.st_dev;
        }
        if (!good)
            return name + " does not read back as the tape holds it" +
                   (landed.kind == MemberKind::File
                        ? " (" + std::to_string(landed.size) + " bytes, CRC-32 checked)"
                        : std::string());
    }
    return std::nullopt;
}

Outcome TapeTransaction::MarkWhole() {
    if (!begun_)
        return Succeeded();
    journal_.whole = true;
    return file_.Append(WholeLine());
}

PutBackReport TapeTransaction::Undo() {
    if (!begun_)
        return {};
    file_.Close();
    // Cleared so that a second Undo returns an empty report and does not run the journal again.
    begun_ = false;
    return UndoJournal(journal_, JournalPath());
}

}  // namespace keepsafe
