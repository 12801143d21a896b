/*
 * Restores a tape by judging its records on a second thread and writing them into a pipe that the
 * caller's extract reads. A tape file first goes through ReadThroughFirst, which hands nothing on
 * and records the identity of the descriptor it read; the second opening must match it before a
 * pipe is made. A drive skips that pass and is only wound back. The feeding thread and the caller
 * share the judge and the read result, which the caller looks at only after the join.
 */
#include "tape/tape_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

#include "host/write_all.h"
#include "tape/tape_stream.h"

namespace keepsafe {

namespace {

TapeRestoreEnd Refused(const std::string& operation, const HostPath& tape, std::string why,
                       std::optional<TapeProblemKind> problem = std::nullopt) {
    TapeRestoreEnd end;
    end.refusal = TapeRefusal{operation, tape.Str(), std::move(why)};
    end.problem = problem;
    return end;
}

// The feed stopped by the caller's hook: a refusal of the tape, or a failure of the restore.
TapeRestoreEnd Stopped(const HostPath& tape, std::string words) {
    // The words choose the operation: "it holds ..." gives "Tape refused", "disk full" gives "Tape
    // restore failed". Words shorter than three characters, empty ones too, compare unequal and
    // count as a failure.
    const bool refusal = words.compare(0, 3, "it ") == 0;
    return Refused(refusal ? "Tape refused" : "Tape restore failed", tape, std::move(words));
}

// The tape opened without waiting (a FIFO put in a file's place never blocks), and what it is.
int OpenTape(const HostPath& tape, struct stat& st, std::string& why) {
    const int fd = ::open(tape.CStr(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const Failure failure = SystemFailure(errno);
        why = failure.error == ENOENT
                  ? "there is no tape file \"" + tape.Str() + "\" (" + failure.reason + ")"
                  : "it cannot be opened (" + failure.reason + ")";
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        why = "it cannot be read (" + SystemFailure(errno).reason + ")";
        ::close(fd);
        return -1;
    }
    // Reads that wait for a drive as a drive wants them.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        static_cast<void>(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
    return fd;
}

// The judging pass of a tape file: every member judged and its room measured, nothing handed on.
std::optional<TapeRestoreEnd> ReadThroughFirst(const TapeRestoreJob& job, TapeIdentity& identity) {
    struct stat st {};
    std::string why;
    const int fd = OpenTape(job.tape, st, why);
    if (fd < 0)
        return Refused("Tape refused", job.tape, why);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refused("Tape refused", job.tape, "it is neither a tape device nor a file");
    }
    // Taken before the reading, so that a write during it, too, can show as another size or time
    // at the second opening.
    identity = TapeIdentityOf(st);
    TapeJudge judge(job.tree, job.configured);
    std::vector<TapeMember> members;
    TapeReadHooks hooks;
    if (job.beforeHandedOn)
        hooks.judged = [&members](const TapeMember& member) {
            members.push_back(member);
            return std::optional<std::string>();
        };
    const TapeReadEnd read = ReadJudged(fd, judge, hooks);
    ::close(fd);
    if (read.refused)
        return Refused("Tape refused", job.tape, *read.refused, read.problem);
    if (job.beforeHandedOn)
        if (std::optional<std::string> stop = job.beforeHandedOn(members))
            return Stopped(job.tape, std::move(*stop));
    return std::nullopt;
}

}  // namespace

TapeIdentity TapeIdentityOf(const struct stat& st) {
    return TapeIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool operator==(const TapeIdentity& a, const TapeIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

TapeRestoreEnd RestoreFromTape(const TapeRestoreJob& job, const std::function<void(int)>& extract) {
    const bool drive = IsTapeDrive(job.tape);
    TapeIdentity first;
    if (drive) {
        if (std::optional<std::string> why = WhyNotWoundBack(job.tape))
            return Refused("Tape restore failed", job.tape, std::move(*why));
    } else if (std::optional<TapeRestoreEnd> refused = ReadThroughFirst(job, first)) {
        return *refused;
    }
    struct stat st {};
    std::string why;
    const int fd = OpenTape(job.tape, st, why);
    if (fd < 0)
        return Refused("Tape refused", job.tape, why);
    if (!drive && !(TapeIdentityOf(st) == first)) {
        ::close(fd);
        return Refused("Tape refused", job.tape,
                       "it is not the tape file that was read through: it was replaced or changed since");
    }
    int pipeEnds[2];
    // Close-on-exec on both ends: a tar that inherited the write end would hold its own input open
    // and never read its end.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        const std::string reason = SystemFailure(errno).reason;
        ::close(fd);
        return Refused("Tape restore failed", job.tape, "no pipe to tar (" + reason + ")");
    }
    // A fresh judge: the shape and room gathered by the first pass went with its own judge, and
    // keeping them would add each member a second time.
    TapeJudge judge(job.tree, job.configured);
    TapeReadEnd read;
    TapeReadHooks hooks;
    hooks.hand = [&](std::string_view record) { return WriteAll(pipeEnds[1], record.data(), record.size()); };
    if (job.beforeHandedOn)
        hooks.judged = [&job](const TapeMember& member) { return job.beforeHandedOn({member}); };
    hooks.piece = job.eachPiece;
    const auto feed = [&] {
        // An exception leaving a thread's function would end the process; caught, it becomes a
        // refusal, and the close below still runs, without which tar would wait for more input
        // forever.
        try {
            read = ReadJudged(fd, judge, hooks);
        } catch (const std::exception& failure) {
            read.refused = std::string("it could not be read through (") + failure.what() + ")";
        }
        ::close(pipeEnds[1]);  // tar reads the end of its input: all of the tape, or where it stopped
    };
    std::thread feeder;
    try {
        feeder = std::thread(feed);
    } catch (const std::exception& failure) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::close(fd);
        return Refused("Tape restore failed", job.tape,
                       std::string("no thread to read it (") + failure.what() + ")");
    }
    // Runs on the calling thread while the feeder writes. The descriptor stays ours: extract must
    // leave it open, since it is closed right after.
    extract(pipeEnds[0]);
    ::close(pipeEnds[0]);  // a tar that ended early: the feed's next write fails, and it stops
    // Joined before the tape is closed and before read and judge.owned are looked at, as the
    // feeder uses all three until it ends.
    feeder.join();
    ::close(fd);
    TapeRestoreEnd end;
    end.extracted = true;
    // A stop by the hook also leaves its words in refused, so byCaller is asked first; tar's early
    // end counts only when nothing else explains the failure.
    if (read.byCaller)
        end = Stopped(job.tape, *read.refused);
    else if (read.refused)
        end = Refused("Tape refused", job.tape, *read.refused, read.problem);
    else if (read.handOnStopped)
        end = Refused("Tape restore failed", job.tape, "tar stopped reading the tape before its end");
    // Set again, since Stopped and Refused put a new end, with extracted false, in place of the
    // one above.
    end.extracted = true;
    end.tarStoppedReading = read.handOnStopped;
    end.owned = std::move(judge.owned);
    return end;
}

}  // namespace keepsafe
