#pragma once
// A night at the destination settled, by its journal (store/night_journal.h): finished (every rename
// of the swap forward, the folder only for the swap removed, the oldest nights recorded as going
// removed) or undone (last night's six back in their place byte for byte, tonight's temporaries
// and any folder made for last night's six gone). Before the swap began, a night is undone; once
// the swap is recorded as begun, it is finished; a finish that a rename refuses is undone instead,
// unless an oldest night has begun to go. Each step can be taken twice without harm, so a run
// broken off while it settles a night is settled again by the next.
//
// The one way back for every path that ends a night early: the backup's failure, a run broken off
// and found by the next (ReplayNightJournal), a signal (UndoNight).
#include <string>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"
#include "store/night_journal.h"

namespace keepsafe {

enum class NightEnd { Finished, Undone };

// The journal in hand settled as above (undone whenever undo is asked and no oldest night has begun
// to go), then removed. A failure leaves the journal for the next run.
Result<NightEnd> SettleNight(NightJournal& journal, bool undo);

// The night in hand given up: undone as SettleNight(journal, true) undoes it. A journal that is not
// open is nothing to undo. What a signal that ends a night calls.
Result<NightEnd> UndoNight(NightJournal& journal);

// A journal left in directory by a run that was broken off, settled: a note says which ("the night
// broken off at 03:31 was undone: last night's set kept", "... was finished: the set of 03:31 in
// place"). None there is nothing. A journal that cannot be read or settled is a DosFailure naming
// it, and stays.
void ReplayNightJournal(const HostPath& directory, std::vector<std::string>& notes);

}  // namespace keepsafe
