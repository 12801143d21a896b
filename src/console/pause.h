#pragma once
// The clock wait of every page.
#include "dos/dos_services.h"

namespace keepsafe {

// Waits until a reading of SecondsSinceMidnight is greater than now + seconds (rounded half to
// even when wholeSecondDeadline); sleeps between readings; ends about `seconds` after it began
// when midnight passes.
void PauseSeconds(DosServices& dos, float seconds, bool wholeSecondDeadline = false);
// The deadline rule on its own.
float PauseDeadline(float start, float seconds, bool wholeSecondDeadline);

}  // namespace keepsafe
