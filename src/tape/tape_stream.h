#pragma once
// A tape read through once, each member judged as its header comes (tape_judge.h), and, for a
// caller that passes the tape on (to tar -x -f -), each record handed on only once every header in
// it has been judged: the first member refused stops the reading before its record goes anywhere.
#include <functional>
#include <string>
#include <string_view>

#include "tape/tape_judge.h"

namespace keepsafe {

struct TapeReadEnd {
    std::string refused;  // why the tape may not be restored (a member refused, damage); empty: it may
    std::optional<TapeProblemKind> problem{};  // of a member refused
    bool handOnStopped = false;                // the one handed the records took no more of them
};

// fd read from where it stands to the tape's end; hand (may be empty) takes each record and says
// whether it was taken.
TapeReadEnd ReadJudged(int fd, TapeJudge& judge, const std::function<bool(std::string_view)>& hand);

}  // namespace keepsafe
