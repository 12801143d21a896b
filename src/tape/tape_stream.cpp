#include "tape/tape_stream.h"

#include <deque>

namespace keepsafe {

namespace {

TapeReadEnd Unreadable(const std::string& reason) {
    TapeReadEnd end;
    end.refused = reason.compare(0, 3, "it ") == 0 ? reason : "it cannot be read (" + reason + ")";
    return end;
}

}  // namespace

TapeReadEnd ReadJudged(int fd, TapeJudge& judge, const std::function<bool(std::string_view)>& hand) {
    TapeReadHooks hooks;
    hooks.hand = hand;
    return ReadJudged(fd, judge, hooks);
}

TapeReadEnd ReadJudged(int fd, TapeJudge& judge, const TapeReadHooks& hooks) {
    const std::function<bool(std::string_view)>& hand = hooks.hand;
    TarReader reader(fd);
    // The records read and not yet handed on. A record read while a member's data is taken holds no
    // header that is not judged yet: the ones before it go. One read among the headers waits until
    // the member whose last header it holds is judged.
    std::deque<std::string> held;
    bool inData = false, taking = true;
    const auto handOn = [&](std::size_t keep) {
        while (held.size() > keep && taking) {
            taking = hand(held.front());
            held.pop_front();
        }
    };
    if (hand) {
        reader.OnRecord([&](std::string_view record) {
            if (inData)
                handOn(0);
            held.emplace_back(record);
        });
    }
    TapeReadEnd end;
    TapeMember member;
    for (;;) {
        inData = false;
        const Result<bool> next = reader.Next(member);
        if (!next)
            return Unreadable(next.Reason());
        if (!next.Value())
            break;
        if (std::optional<TapeProblem> problem = JudgeAsItComes(judge, member)) {
            end.refused = std::move(problem->words);
            end.problem = problem->kind;
            return end;
        }
        if (hooks.judged) {
            if (std::optional<std::string> stop = hooks.judged(member)) {
                end.refused = std::move(stop);
                end.byCaller = true;
                return end;
            }
        }
        handOn(1);  // the last record may hold the next member's header
        inData = true;
        for (;;) {
            const Result<std::string_view> piece = reader.NextPiece();
            if (!piece)
                return Unreadable(piece.Reason());
            if (piece->empty() || !taking)
                break;
            if (hooks.piece)
                hooks.piece(piece.Value());
        }
        if (!taking)
            break;
    }
    handOn(0);
    end.handOnStopped = !taking;
    return end;
}

}  // namespace keepsafe
