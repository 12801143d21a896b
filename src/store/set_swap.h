#pragma once
// The swap: tonight's six, staged and tested (store/staging.h), take the place of last night's
// set at the destination; or, after a failure, tonight's temporaries go and last night's set
// stays as it was.
//
// Every change the set store makes to a destination goes through a few functions of this room:
// ClearTemporaryArchive and PlaceCheckedArchive (staging), SwapInSet and RemoveStagedArchives
// (here), and a NightStore's Make and Remove (kept nights). They are where a journal of the
// store's steps is to be written, each step before it is taken, so that a run broken off between
// two of them can be finished or undone by the next.
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

// One archive of tonight's set, tested and waiting beside last night's under its temporary name.
struct StagedArchive {
    HostPath staged;
    HostPath final;
};

// How far the swap got, for the summary line of a run that failed.
enum class SwapStage {
    NotBegun,  // last night's set stands as it was
    Renaming,  // the renames over last night's set have begun: the set may be mixed
    Done,      // tonight's set is the one at the destination
};

// Tonight's six take the place of last night's in directory (the one directory all six stand in;
// empty when a relative destination sent them apart), one rename after another, each staged
// archive leaving staged as it is renamed; then each directory they stand in is flushed, so that
// the renames last. Kept nights (keep > 1): last night's six, names, are first linked into a
// folder of their own, so the destination never lacks one of them, and after the swap the oldest
// nights beyond keep go. What is not kept, or left alone, is a note. A failure is a DosFailure;
// stage says how far the swap got.
void SwapInSet(const HostPath& directory, const std::vector<std::string>& names,
               std::vector<StagedArchive>& staged, unsigned keep, std::vector<std::string>& notes,
               SwapStage& stage);

// After a failure: tonight's temporaries removed, what cannot be removed left.
void RemoveStagedArchives(std::vector<StagedArchive>& staged);

}  // namespace keepsafe
