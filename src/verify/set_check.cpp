#include "verify/set_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <map>

#include "archive/archive_check.h"
#include "archive/archive_file.h"
#include "archive/arj_headers.h"
#include "archive/live_compare.h"
#include "archive/zip_directory.h"
#include "backup/archive_set.h"
#include "backup/backup_pages.h"
#include "console/pause.h"
#include "console/screen.h"
#include "host/case_free_names.h"
#include "host/host_files.h"
#include "host/scratch.h"
#include "program/run_locks.h"
#include "settings/night_settings.h"
#include "store/rclone.h"
#include "store/set_source.h"

namespace keepsafe {

namespace {

constexpr float PauseBeforeFindings = 3.0f;  // the status page's six words, seen
constexpr std::size_t NamesShown = 3;

// A file member of an archive: the name it lands under, its size, CRC-32 and modification time
// (-1 when the archive keeps none that a restore gives back).
struct Member {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::int64_t modified = -1;
};

// The archive open, held from its format through its check to its members: each is read from the
// very file the check passed, never through the path again (a night's swap may put another there).
struct HeldArchive {
    explicit HeldArchive(const HostPath& archive)
        : fd(::open(archive.CStr(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {}
    ~HeldArchive() {
        if (fd >= 0)
            ::close(fd);
    }
    HeldArchive(const HeldArchive&) = delete;
    HeldArchive& operator=(const HeldArchive&) = delete;
    const int fd;  // -1: the check opens the path and says why it cannot be read
};

// Each file member of the archive.
bool ForEachMember(int held, ArchiveFormat format, const std::function<void(const Member&)>& each) {
    ArchiveFile file(held, 64 * 1024);
    if (format == ArchiveFormat::Zip)
        return ForEachZipEntry(file,
                               [&each](ZipEntry&& entry) {
                                   if (!entry.IsDirectory())
                                       each({entry.name, entry.size, entry.crc, entry.modified});
                               })
            .Ok();
    return ForEachArjMember(file,
                            [&each](ArjMember&& member) {
                                if (member.IsFile())
                                    each({member.fileName, member.size, member.crc, -1});
                            })
        .Ok();
}

// The members found in the directory at their listed size, a run at a time: each file read again
// relative to the directory the listing holds open, never through a link, on several threads.
class LiveRun {
  public:
    LiveRun(const DirectoryListing& listing, RestoreChanges& changes)
        : listing_(listing), changes_(changes) {}
    void Add(std::size_t place, std::uint32_t crc, std::int64_t modified) {
        held_.push_back({static_cast<std::uint32_t>(place), crc});
        modified_.push_back(modified);
        if (held_.size() == LiveFilesARun)
            Read();
    }
    // The files of the run read and judged: one that is not the member's bytes (or cannot be read,
    // or is a link) a restore would change; one that is, but for its time, only its time.
    void Read() {
        const std::vector<LiveRead> reads = ReadLiveFiles(listing_, held_);
        for (std::size_t i = 0; i < held_.size(); ++i) {
            const std::string_view name = listing_.FileName(held_[i].place);
            if (reads[i].reading != LiveReading::Same)
                changes_.differ.emplace_back(name);
            else if (modified_[i] >= 0 && reads[i].modified != modified_[i])
                changes_.timeOnly.emplace_back(name);
        }
        held_.clear();
        modified_.clear();
    }

  private:
    const DirectoryListing& listing_;
    RestoreChanges& changes_;
    std::vector<HeldFile> held_;
    std::vector<std::int64_t> modified_;
};

// The archive's members against the directory as it is now: a member lands on the file of its name
// (or the one the same but for case); one of another size or CRC-32 would be changed.
RestoreChanges CompareWithLive(int held, ArchiveFormat format, const HostPath& live) {
    RestoreChanges changes;
    Result<DirectoryListing> listed = ListDirectory(live);
    if (!listed) {
        changes.unread = live.Shown() + " cannot be read (" + listed.Reason() + ")";
        return changes;
    }
    const DirectoryListing& listing = listed.Value();
    std::vector<bool> landed(listing.FileCount(), false);
    CaseFreeNames names(live);
    LiveRun run(listing, changes);
    ForEachMember(held, format, [&](const Member& member) {
        const std::string& name = member.name;
        std::size_t place = listing.Find(name);
        if (place == std::string_view::npos) {
            if (const std::optional<std::string> there = names.Find(name))
                place = listing.Find(*there);
        }
        if (place == std::string_view::npos) {
            changes.onlyInSet.push_back(name);
            return;
        }
        landed[place] = true;
        if (listing.Identity(place).size != member.size)
            changes.differ.emplace_back(listing.FileName(place));
        else
            run.Add(place, member.crc, member.modified);
    });
    run.Read();
    for (std::size_t i = 0; i < landed.size(); ++i) {
        const std::string_view name = listing.FileName(i);
        // ARJ leaves the dot-files out of every backup: they are not the set's to hold.
        if (!landed[i] && !(format == ArchiveFormat::Arj && ArjLeavesOut(name)))
            changes.notInSet.emplace_back(name);
    }
    for (std::vector<std::string>* kind :
         {&changes.differ, &changes.timeOnly, &changes.onlyInSet, &changes.notInSet})
        std::sort(kind->begin(), kind->end());
    return changes;
}

std::string Some(const std::vector<std::string>& names, std::size_t namesShown) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < namesShown; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > namesShown)
        text += ", ...";
    return text;
}

}  // namespace

std::string ChangesLine(const std::string& archive, const RestoreChanges& changes, std::size_t namesShown) {
    if (!changes.unread.empty())
        return archive + ": OK; what a restore would change is not known: " + changes.unread;
    if (changes.differ.empty() && changes.timeOnly.empty() && changes.onlyInSet.empty() &&
        changes.notInSet.empty())
        return archive + ": OK, the same as the directory";
    std::string line = archive + ": OK; a restore would";
    std::vector<std::string> parts;
    const auto part = [&](const std::vector<std::string>& names, const std::string& verb,
                          const std::string& what) {
        if (!names.empty())
            parts.push_back(" " + verb + " " + std::to_string(names.size()) + what + " (" +
                            Some(names, namesShown) + ")");
    };
    part(changes.differ, "change", "");
    part(changes.timeOnly, "change only the time of", "");
    part(changes.onlyInSet, "bring back", "");
    part(changes.notInSet, "leave", " the set does not hold");
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : ",") + parts[i];
    return line;
}

namespace {

// An off-site set fetched into scratch through rclone; a failure in words, empty when fetched. Each
// archive rclone could not read is named in unreadable, in rclone's words.
std::string FetchOffsite(ProgramContext& ctx, const std::string& remote, const ScratchDirectory& scratch,
                         std::map<std::string, std::string>& unreadable) {
    const HostPath rclone = ctx.dos.FindHostTool("rclone");
    if (rclone.Empty())
        return "rclone is not installed (Debian's rclone)";
    ScratchFile list;
    std::string names;
    for (const ArchiveSet& set : ArchiveSets) names += std::string(set.ArchiveName) + "\n";
    if (const Outcome written = list.Write(names); !written)
        return "the list of archives cannot be written (" + written.Reason() + ")";
    RcloneSettings settings;
    settings.executable = rclone.Str();
    settings.environment = ctx.dos.ProgramEnvironment();
    settings.seconds = ctx.night.offsiteSeconds;
    const Outcome fetched = Rclone(settings).Fetch(remote, scratch.Path(), list.Path(), &unreadable);
    if (!fetched && fetched.Error() == ETIMEDOUT)
        return "rclone took longer than the time given it (KEEPSAFE_OFFSITE_TIMEOUT)";
    if (!fetched)
        return fetched.Reason();
    return "";  // what is not there is named archive by archive below
}

// The findings page, after the status page has been seen: what the check found, archive by
// archive, from row 4 down; the bottom row stays free, so nothing scrolls the page away.
// The transcript gets every finding whole, each file of every kind named (the run's report).
void ShowFindings(ProgramContext& ctx, const std::string& verdict, const std::vector<std::string>& lines) {
    constexpr int FirstRow = 4;
    constexpr char DoubleBar = '\xCD';  // CP437 205
    PauseSeconds(ctx.dos, PauseBeforeFindings);
    Console& console = ctx.console;
    SetColour(console, Yellow, Black);
    ClearScreen(console);
    WriteLine(console, ("  " + verdict).substr(0, PageWidth - 1));
    WriteLine(console, "  " + std::string(40, DoubleBar));
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        for (std::string& row : PageRows(line)) rows.push_back(std::move(row));
    }
    ShowRowsBelow(console, rows, FirstRow, "rows more");
}

// A finding that reads the same on the page and in the transcript, at place at of both.
void InsertFinding(std::vector<std::string>& lines, std::vector<std::string>& full, std::size_t at,
                   const std::string& finding) {
    lines.insert(lines.begin() + static_cast<long>(at), finding);
    full.insert(full.begin() + static_cast<long>(at), finding);
}

// One archive of the set judged: why it is Bad, or empty when it is sound, and then changes, what
// a restore of it would change in its live directory. fetched: the scratch directory the off-site
// set was fetched into (null for a set on a drive), unfetched why it could not be.
std::string JudgeArchive(ProgramContext& ctx, const ArchiveSet& set, const ScratchDirectory* fetched,
                         const std::string& unfetched, const std::map<std::string, std::string>& unreadable,
                         RestoreChanges& changes) {
    DosServices& dos = ctx.dos;
    const std::string source = TypedArg2(ctx.args);
    const std::string name = set.ArchiveName;
    HostPath archive;
    if (fetched != nullptr) {
        const std::string shown = source + (source.back() == '/' ? "" : "/") + name;
        archive = HostPath(fetched->Path().Child(name).Str(), shown);
        if (!unfetched.empty())
            return "the off-site set cannot be fetched: " + unfetched;
        if (const auto named = unreadable.find(name); named != unreadable.end())
            return named->second;
    } else {
        archive = dos.Paths().Resolve(source + name);
    }
    if (!PathExists(archive))
        return fetched != nullptr ? "it is not in the off-site set" : "it is not there";
    const HeldArchive held(archive);
    ArchiveCheck check;
    check.archive = archive;
    check.held = held.fd;
    if (held.fd >= 0) {
        ArchiveFile start(held.fd, 512);
        check.format = FormatOf(start);
    }
    check.everyMemberReadHere = check.format == ArchiveFormat::Zip;  // as a restore reads it
    check.tester = check.format == ArchiveFormat::Arj ? dos.FindHostTool("arj").Str() : "";
    check.testerEnvironment = dos.ProgramEnvironment();
    const ArchiveVerdict verdict = CheckArchive(check);
    if (!verdict.Sound())
        return VerdictWords(verdict);
    const PlannedDirectory& live = Plan(ctx)[set.Source];
    if (!live.host)
        throw DosFailure(live.host.Reason());
    changes = CompareWithLive(held.fd, check.format, live.host.Value());
    return "";
}

}  // namespace

ProgramEnd RunSetCheck(ProgramContext& ctx) {
    const std::string source = TypedArg2(ctx.args);
    const bool offsite = IsRemoteName(source);
    std::vector<std::string> lines, full;  // the findings as the page and as the transcript says them
    std::size_t bad = 0;
    // The row of the archive in hand, and why the check itself could not go on, if it could not:
    // then the archives after it were never judged, and the summary does not say they were.
    const ArchiveSet* inHand = nullptr;
    std::string checkFailed;
    RunLocks locks;  // a set at the destination is held while it is read: no backup swaps it meanwhile
    try {
        ShowStatusPage(ctx);
        if (!offsite) {
            HostPath setDirectory;
            try {
                setDirectory = ctx.dos.Paths().Resolve(source + ArchiveSets.front().ArchiveName).Parent();
            } catch (const DosFailure&) {
                setDirectory = HostPath();  // a drive not mapped: named with the archive in hand below
            }
            // A night broken off there is settled first: the set read is one night's whole.
            std::vector<std::string> settled;
            HoldSetSource(ctx, locks, setDirectory, settled);
            for (const std::string& note : settled) {
                lines.push_back(note);
                full.push_back(note);
            }
        }
        ScratchDirectory scratch;
        std::string unfetched;
        std::map<std::string, std::string> unreadable;
        if (offsite) {
            if (const Outcome made = scratch.Make("check"); !made)
                unfetched = "no scratch directory for it (" + made.Reason() + ")";
            else
                unfetched = FetchOffsite(ctx, source, scratch, unreadable);
        }
        for (const ArchiveSet& set : ArchiveSets) {
            inHand = &set;
            ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "Chk", Yellow + Blinking);
            const std::string name = set.ArchiveName;
            RestoreChanges changes;
            const std::string badReason =
                JudgeArchive(ctx, set, offsite ? &scratch : nullptr, unfetched, unreadable, changes);
            if (badReason.empty()) {
                ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "OK  ", BrightWhite);
                lines.push_back(ChangesLine(name, changes, NamesShown));
                full.push_back(ChangesLine(name, changes, std::numeric_limits<std::size_t>::max()));
            } else {
                ++bad;
                ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "Bad ", Yellow + Blinking);
                InsertFinding(lines, full, bad - 1, name + ": Bad: " + badReason);
            }
            AdvanceGauge(ctx, set.GaugeColumn, set.GaugeLength);
        }
    } catch (const DosFailure& failure) {
        checkFailed = failure.what();
    } catch (const std::exception& failure) {
        checkFailed = std::string("Internal failure: ") + failure.what();
    }
    if (!checkFailed.empty()) {
        InsertFinding(lines, full, 0, "the check failed: " + checkFailed);
        if (inHand != nullptr)
            ShowArchiveStatus(ctx, inHand->StatusRow, inHand->RowText, "Bad ", Yellow + Blinking);
    }
    const std::string verdict =
        "KeepSafe: -CHECK " + source + ": " +
        (!checkFailed.empty() ? "the check FAILED: " + checkFailed
         : bad == 0           ? std::string("all six archives sound")
                              : std::to_string(bad) + (bad == 1 ? " archive" : " archives") + " Bad");
    ShowFindings(ctx, verdict, lines);
    PlaceCursorBelowPage(ctx.console);
    return {bad == 0 && checkFailed.empty() ? ExitDone : ExitFailed, {full, verdict}};
}

}  // namespace keepsafe
