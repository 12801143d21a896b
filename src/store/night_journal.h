#pragma once
// The night's journal: one small file in the destination, KEEPSAFE.JNL, that says what the set
// store is about to change there, each step written and flushed before it is taken, so that a run
// broken off at any moment (a kill, a power cut) is finished or undone by the next one
// (store/night_settle.h). It is made when the night begins (before tonight's first temporary),
// and removed, the destination flushed, once the last step is taken or undone.
//
// Its lines, each ended by a line feed (a line without one was never finished, so its step was
// never begun):
//   KEEPSAFE NIGHT JOURNAL          the first line
//   begun SECONDS                   when the night began (seconds since the epoch)
//   archive NAME                    each of the six final names (tonight's temporaries by
//                                   TemporaryArchiveName)
//   kept FOLDER | aside FOLDER      last night's six go into FOLDER (linked, or renamed where the
//                                   destination refuses links): a kept night, or one only for the
//                                   swap, removed after it
//   swap                            the renames of tonight's six over last night's begin
//   forget FOLDER                   the oldest kept night FOLDER goes
//   undo                            the night is given up: everything undone
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// The journal's name in the destination: no archive, temporary or night can have it.
constexpr const char* NightJournalName = "KEEPSAFE.JNL";
// The folder last night's six stand in during the swap when they are not kept as a night.
constexpr const char* AsideFolderName = "KEEPSAFE.OLD";

// What a journal says, as read back.
struct JournalRecords {
    std::time_t begun = 0;
    std::vector<std::string> archives;
    std::string folder;  // where last night's six went; empty when none did
    bool aside = false;  // that folder is only for the swap
    bool swap = false;
    std::vector<std::string> forgotten;
    bool undo = false;
};

// The journal of the night in hand. Closed (Open() false) when the six do not stand in one
// directory, and once it has been removed.
class NightJournal {
  public:
    NightJournal() = default;
    NightJournal(const NightJournal&) = delete;
    NightJournal& operator=(const NightJournal&) = delete;
    ~NightJournal();

    bool Open() const { return fd_ >= 0; }
    const HostPath& Directory() const { return directory_; }
    const JournalRecords& Records() const { return records_; }

    // Makes the journal in directory (which must not hold one: O_EXCL, never through a link, its
    // owner's alone), with the six final names, and flushes it and the directory. A DosFailure
    // naming named (the first archive as the sysop named it: he never gave the journal's name)
    // when it cannot.
    void Begin(const HostPath& directory, const std::vector<std::string>& archives, std::time_t now,
               const std::string& named = "");
    // The journal a broken-off run left in directory, as read back, taken up again: its records
    // written after the ones it holds.
    Outcome Continue(const HostPath& directory, const JournalRecords& records);
    // One record ("swap", "kept 20261224", ...) written and flushed before its step; a DosFailure
    // when it cannot be (the step is then not to be taken).
    void Record(const std::string& line);
    // The journal removed and the directory flushed: the night is over, finished or undone.
    Outcome End();

  private:
    void Apply(const std::string& line);
    int fd_ = -1;
    HostPath directory_;
    JournalRecords records_;
};

// The journal a run broken off left in directory, read back; nothing when there is none. A journal
// that is no plain file, or that names anything but plain names, is a failure.
Result<std::optional<JournalRecords>> ReadNightJournal(const HostPath& directory);

// The records of journal text (what ReadNightJournal reads): a failure for a line it does not know.
Result<JournalRecords> ParseNightJournal(const std::string& text);

}  // namespace keepsafe
