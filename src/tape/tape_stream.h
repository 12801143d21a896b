#pragma once
// A tape read through once, each member judged as its header comes (tape_judge.h), and, for a
// caller that passes the tape on (to tar -x -f -), each record handed on only once every header in
// it has been judged: the first member refused stops the reading before its record goes anywhere.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tape/tape_judge.h"

namespace keepsafe {

struct TapeReadEnd {
    std::optional<std::string> refused;        // why the tape may not be restored (a member refused, damage)
    bool byCaller = false;                     // refused by the judged hook
    std::optional<TapeProblemKind> problem{};  // of a member refused
    bool handOnStopped = false;                // the one handed the records took no more of them
};

// What a caller does with the tape as it is read; each may be empty.
struct TapeReadHooks {
    // Takes each record and says whether it was taken.
    std::function<bool(std::string_view)> hand;
    // Each member that passed its verdict, before any record holding its headers is handed on: the
    // words of a refusal ("it ...") or of a failure stop the reading there; nothing lets it go on.
    std::function<std::optional<std::string>(const TapeMember&)> judged;
    // Each piece of the data of the member judged last, as it is read.
    std::function<void(std::string_view)> piece;
};

// fd read from where it stands to the tape's end.
TapeReadEnd ReadJudged(int fd, TapeJudge& judge, const TapeReadHooks& hooks);
TapeReadEnd ReadJudged(int fd, TapeJudge& judge, const std::function<bool(std::string_view)>& hand);

}  // namespace keepsafe
