#pragma once
// One night of an archive backup, row by row: what the run has done so far, and the steps of one
// row of the status page from its directory's listing to its archive staged beside last night's.
// The one-at-a-time night takes the steps in turn; a night packed ahead (backup/pack_ahead.h)
// takes the listing and the archiver's end on the main thread, the check on a thread of its own,
// and the staging in row order on the main thread again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/archive_set.h"
#include "backup/live_files.h"
#include "program/program_context.h"
#include "store/night_journal.h"
#include "store/set_swap.h"

namespace keepsafe {

// What the run has done so far, for the set's swap at the end, or for tidying up after a failure.
struct BackupNight {
    std::vector<StagedArchive> staged;
    std::vector<std::string> notes;
    std::uint64_t bytes = 0;
    // The BBS directory whose archive is in hand, and that archive's name (the row that failed,
    // after a failure).
    HostPath inHandDirectory;
    std::string inHand;
    // The archives of other rows made ahead of the row in hand and not yet staged, each in its BBS
    // directory: (directory, archive name). Removed after a failure as the one in hand is.
    std::vector<std::pair<HostPath, std::string>> madeAhead;
    SwapStage swap = SwapStage::NotBegun;
    // The night's journal in the destination, begun before tonight's first temporary (in
    // journalDirectory; none when the six stand apart).
    NightJournal journal;
    HostPath journalDirectory;
};

// One row in hand. It stays where it is from ListRow on: the check's excuses refer to it.
struct NightRow {
    std::size_t index = 0;
    HostPath directory;                       // the BBS directory
    std::optional<DirectoryListing> listing;  // its files, read once before the archiver
    std::string commandLine;
    std::vector<std::string> notes;  // put among the night's in row order
    bool notesPut = false;
    ChangedFiles changed;
    HostPath archive;  // where the archiver left it
    HostPath final;    // where it goes
    ArchiveCheck demand;
    NightRow() = default;
    NightRow(const NightRow&) = delete;
    NightRow& operator=(const NightRow&) = delete;
};

// The row's status line busy ("Zip" blinking).
void ShowRowBusy(ProgramContext& ctx, const ArchiveMethod& method, std::size_t index);
// The row's directory entered and read, an archive a broken-off run left there removed first,
// and its stale temporaries noted. A DosFailure when it cannot be.
void ListRow(ProgramContext& ctx, const ArchiveMethod& method, std::size_t index, NightRow& row);
// After the archiver: its notes, the files that changed while it worked, a failed archiver refused
// (a DosFailure), the archive it left found and the check it must pass made ready.
void AfterArchiver(ProgramContext& ctx, const ArchiveMethod& method, NightRow& row,
                   const CommandResult& result);
// The archive put, tested, beside last night's under its temporary name (checkedAhead: it was
// tested where it was made already, CheckArchiveWhereMade), recorded in the night's journal, the
// row's notes put among the night's, its status line "OK" and its piece of the gauge.
void StageRow(ProgramContext& ctx, NightRow& row, BackupNight& night, bool checkedAhead);
// The row's notes among the night's, once.
void PutRowNotes(NightRow& row, BackupNight& night);

}  // namespace keepsafe
