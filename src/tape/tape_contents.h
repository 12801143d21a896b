#pragma once
// A tape written, read back through the tape room's own reader and held against the names the walk
// handed tar: every one on it, and every file that did not change after the tape began with its
// size. A tape that gives back nothing, fewer names or other sizes does not count as made.
#include <optional>
#include <string>

#include "tape/tape_compare.h"

namespace keepsafe {

// Why the tape does not hold what was taped; nothing when it does.
std::optional<std::string> WhyNotAllOnTape(const TapeReadBack& readBack);

}  // namespace keepsafe
