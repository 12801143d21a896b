#pragma once
// The swap: tonight's six, staged and tested (store/staging.h), take the place of last night's
// set at the destination; or, after a failure, tonight's temporaries go and last night's set
// stays as it was.
//
// Every change the set store makes to a destination goes through a few functions of this room:
// ClearTemporaryArchive and PlaceCheckedArchive (staging), SwapInSet and RemoveStagedArchives
// (here), KeepLastNight and ForgetOldNights (kept nights at the destination). Where the six stand
// in one directory, the night's journal there (store/night_journal.h) is begun before the first of
// them and records each step before it is taken: last night's six put into their folder, the
// swap, each oldest night that goes. Every way a night ends early settles it by that journal
// (store/night_settle.h: finished or undone), so the destination holds one whole set whatever
// moment a run is broken off at.
#include <string>
#include <vector>

#include "host/host_path.h"
#include "store/night_journal.h"

namespace keepsafe {

// One archive of tonight's set, tested and waiting beside last night's under its temporary name.
struct StagedArchive {
    HostPath staged;
    HostPath final;
};

// How far the swap got, for the summary line of a run that failed.
enum class SwapStage {
    NotBegun,   // last night's set stands as it was
    Renaming,   // the renames over last night's set have begun: the set may be mixed
    Done,       // tonight's set is the one at the destination
    Unsettled,  // a night broken off before could be neither finished nor undone: its journal stays
};

// Tonight's six take the place of last night's in directory (the one directory all six stand in;
// empty when a relative destination sent them apart), one rename after another, each staged
// archive leaving staged as it is renamed; then each directory they stand in is flushed, so that
// the renames last. Last night's six are first put into a folder of their own (KeepLastNight),
// with kept nights (keep > 1) the folder of their night, else one only for the swap and removed
// after it, so that a rename refused midway is undone: last night's six back byte for byte,
// tonight's temporaries gone, stage NotBegun again. With kept nights the oldest nights beyond
// keep go after the swap. A journal not yet begun is begun here; the night's journal is removed
// once it is over. What is not kept, or left alone, is a note. A failure is a DosFailure; stage
// says how far the swap got.
void SwapInSet(NightJournal& journal, const HostPath& directory, const std::vector<std::string>& names,
               std::vector<StagedArchive>& staged, unsigned keep, std::vector<std::string>& notes,
               SwapStage& stage);

// After a failure: the night undone by its journal (store/night_settle.h), else tonight's
// temporaries removed; what cannot be removed left.
void RemoveStagedArchives(NightJournal& journal, std::vector<StagedArchive>& staged);

}  // namespace keepsafe
