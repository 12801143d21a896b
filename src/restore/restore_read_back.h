#pragma once
// A step's files read back after its unzip: every member from where it landed, found with the size
// and CRC-32 the archive holds, or as the very file that was there (a "no" to unzip's question kept
// it). The reading runs on threads of its own that do nothing but read files (never the DOS layer,
// and with every signal left to the main thread), so that it can go on while the next step's unzip
// works.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "restore/restore_set.h"

namespace keepsafe {

struct ReadBackVerdict {
    // The first member, in the archive's order, neither restored nor kept as it was; empty when none.
    std::string wrong;
    std::uint64_t keptAsTheyWere = 0;
};

// A step's read-back, begun and waited for.
class StepReadBack {
  public:
    StepReadBack();
    ~StepReadBack();
    StepReadBack(const StepReadBack&) = delete;
    StepReadBack& operator=(const StepReadBack&) = delete;

    // The reading of step's members begun on threads; the step stays as it is until the wait.
    void Begin(const SetStep& step, std::size_t index);
    bool Pending() const { return work_ != nullptr; }
    // The step being read back (while Pending).
    std::size_t Index() const { return index_; }
    // Waits for the reading (this thread reads with the others) and says what it found.
    ReadBackVerdict Wait();
    // The reading stopped where it is and waited for; nothing is said of it.
    void Abandon();

  private:
    struct Work;
    std::unique_ptr<Work> work_;
    std::size_t index_ = 0;
};

// A step read back whole here and now.
ReadBackVerdict ReadBackStep(const SetStep& step);

// Whether the read-back of the step before may still run while step writes: never when the two
// land in the same directory, nor when a member of either has a directory part.
bool LandsApart(const SetStep& before, const SetStep& step);

}  // namespace keepsafe
