#include "backup/pack_ahead.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <thread>

#include "host/child_process.h"
#include "host/ending_signals.h"
#include "host/host_capacity.h"
#include "store/staging.h"

namespace keepsafe {

namespace {

// What a check on its own thread may take beside the archivers (libdeflate's whole members).
constexpr std::uint64_t CheckMemory = 16u << 20;
// How long the main thread sleeps at most between looks at its rows.
constexpr int LookMilliseconds = 200;

enum class Stage { Waiting, Listed, Archiving, Checking, Checked, Staged, Failed };

struct AheadRow {
    NightRow row;
    Stage stage = Stage::Waiting;
    StartedArchiver started;
    std::uint64_t memory = 0;
    std::thread checker;
    std::atomic<bool> checkDone{false};
    bool checkedAhead = false;
    std::string failure;  // what failed in this row; empty while nothing has
};

// The night's rows and what ties them together: the wake-up of the main thread by a check that
// ended, the memory the system has to give.
struct Ahead {
    ProgramContext& ctx;
    const ArchiveMethod& method;
    unsigned jobs;
    std::array<AheadRow, 6> rows{};
    int wake = -1;
    std::uint64_t memoryLimit = 0;  // 0: not known, not held to
    std::size_t nextToList = 0, nextToStage = 0;
    bool failed = false;

    std::size_t AtWork() const {
        std::size_t count = 0;
        for (const AheadRow& each : rows)
            count += each.stage == Stage::Archiving || each.stage == Stage::Checking ? 1 : 0;
        return count;
    }
    std::uint64_t MemoryInUse() const {
        std::uint64_t used = 0;
        for (const AheadRow& each : rows) {
            if (each.stage == Stage::Archiving)
                used += each.memory;
            if (each.stage == Stage::Checking)
                used += CheckMemory;
        }
        return used;
    }
};

void Fail(Ahead& ahead, AheadRow& each, const std::string& why) {
    each.failure = why;
    each.stage = Stage::Failed;
    ahead.failed = true;
}

// The check of an archive its archiver has just left, on a thread of its own (reading only; the
// notes it makes are the row's own).
void StartCheck(Ahead& ahead, AheadRow& each) {
    each.stage = Stage::Checking;
    const int wake = ahead.wake;
    each.checker = std::thread([&each, wake]() {
        try {
            each.checkedAhead = CheckArchiveWhereMade(each.row.archive, TemporaryArchivePath(each.row.final),
                                                      each.row.demand, each.row.final.Shown());
        } catch (const DosFailure& failure) {
            each.failure = failure.what();
        } catch (const std::exception& failure) {
            each.failure = std::string("Internal failure: ") + failure.what();
        }
        each.checkDone = true;
        const std::uint64_t one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
            // the main thread looks at its rows again within LookMilliseconds all the same
        }
    });
}

// The archiver's end, on the main thread: its result judged, then the check started.
void ArchiverEnded(Ahead& ahead, AheadRow& each, const CommandResult& result) {
    try {
        AfterArchiver(ahead.ctx, ahead.method, each.row, result);
        StartCheck(ahead, each);
    } catch (const DosFailure& failure) {
        Fail(ahead, each, failure.what());
    }
}

// The next rows listed and their archivers started, while there are cores and memory for them.
void StartArchivers(Ahead& ahead) {
    while (!ahead.failed && ahead.nextToList < ahead.rows.size() && ahead.AtWork() < ahead.jobs) {
        AheadRow& each = ahead.rows[ahead.nextToList];
        try {
            if (each.stage == Stage::Waiting) {
                ListRow(ahead.ctx, ahead.method, ahead.nextToList, each.row);
                each.memory = ArchiverMemory(ahead.method, each.row.listing->FileCount());
                each.stage = Stage::Listed;
            }
            const bool room = ahead.memoryLimit == 0 || ahead.AtWork() == 0 ||
                              ahead.MemoryInUse() + each.memory <= ahead.memoryLimit;
            if (!room)
                return;  // it waits, listed, for an archiver to end
            each.started =
                ahead.ctx.dos.StartArchiver(each.row.directory, *each.row.listing, each.row.commandLine);
            each.stage = Stage::Archiving;
            ++ahead.nextToList;
            if (each.started.done)
                ArchiverEnded(ahead, each, each.started.result);
        } catch (const DosFailure& failure) {
            Fail(ahead, each, failure.what());
        }
    }
}

// The archivers that ended finished, the checks that ended taken in.
void TakeEnds(Ahead& ahead) {
    DosServices& dos = ahead.ctx.dos;
    for (const auto& [pid, status] : dos.RunningArchivers().WaitForEnds(ahead.wake, LookMilliseconds)) {
        for (AheadRow& each : ahead.rows) {
            if (each.stage == Stage::Archiving && each.started.program.pid == pid)
                ArchiverEnded(ahead, each, dos.FinishArchiver(each.started, status));
        }
    }
    std::uint64_t count = 0;
    if (::read(ahead.wake, &count, sizeof count) < 0) {
        // nothing to read: no check has ended since the last look
    }
    for (AheadRow& each : ahead.rows) {
        if (each.stage != Stage::Checking || !each.checkDone)
            continue;
        each.checker.join();
        if (each.failure.empty())
            each.stage = Stage::Checked;
        else
            Fail(ahead, each, each.failure);
    }
}

// The row in hand shown busy, and the page as it stands handed to the terminal and taken back at
// once: a transcript keeps the page of each row in hand, as it does at each archiver of the
// one-at-a-time night (whose archivers are handed the terminal).
void RowInHand(Ahead& ahead, std::size_t index) {
    ShowRowBusy(ahead.ctx, ahead.method, index);
    ahead.ctx.console.HandOver();
    ahead.ctx.console.TakeBack();
}

// The rows checked, staged in row order; the next row's status line busy.
void StageInOrder(Ahead& ahead, BackupNight& night) {
    while (!ahead.failed && ahead.nextToStage < ahead.rows.size() &&
           ahead.rows[ahead.nextToStage].stage == Stage::Checked) {
        AheadRow& each = ahead.rows[ahead.nextToStage];
        try {
            StageRow(ahead.ctx, each.row, night, each.checkedAhead);
            each.stage = Stage::Staged;
            if (++ahead.nextToStage < ahead.rows.size())
                RowInHand(ahead, ahead.nextToStage);
        } catch (const DosFailure& failure) {
            Fail(ahead, each, failure.what());
        }
    }
}

// After a failure: the archivers still running ended and waited for, every check in hand let
// finish; the first row that failed, in row order, is the night's failure.
[[noreturn]] void StopAhead(Ahead& ahead, BackupNight& night) {
    DosServices& dos = ahead.ctx.dos;
    const std::vector<std::pair<pid_t, int>> ended = dos.RunningArchivers().EndAll(SIGTERM);
    for (const auto& [pid, status] : ended) {
        for (AheadRow& each : ahead.rows) {
            if (each.stage == Stage::Archiving && each.started.program.pid == pid) {
                ForgetWords(each.started.program);  // its words of the signal are ours
                static_cast<void>(dos.FinishArchiver(each.started, status));  // its leftovers go
                each.stage = Stage::Waiting;  // ended by us: no failure of its own
            }
        }
    }
    for (AheadRow& each : ahead.rows) {
        if (each.checker.joinable())
            each.checker.join();
        if (each.stage == Stage::Checking && !each.failure.empty())
            each.stage = Stage::Failed;
    }
    std::size_t first = 0;
    while (first < ahead.rows.size() && ahead.rows[first].stage != Stage::Failed) ++first;
    for (std::size_t i = ahead.nextToStage; i < ahead.rows.size(); ++i) {
        if (i <= first)
            PutRowNotes(ahead.rows[i].row, night);
        if (i != first && i < ahead.nextToList)
            night.madeAhead.emplace_back(ahead.rows[i].row.directory, ArchiveSets[i].ArchiveName);
    }
    const AheadRow& failedRow = ahead.rows[std::min(first, ahead.rows.size() - 1)];
    // As the one-at-a-time night: a row that failed before its directory was known has no archive.
    night.inHandDirectory = failedRow.row.directory;
    night.inHand = failedRow.row.directory.Empty() ? "" : ArchiveSets[failedRow.row.index].ArchiveName;
    throw DosFailure(failedRow.failure.empty() ? "Internal failure: no row failed" : failedRow.failure);
}

// The descriptor the checks wake the main thread through, closed however the night ends.
struct WakeUp {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~WakeUp() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::uint64_t ArchiverMemory(const ArchiveMethod& method, std::size_t files) {
    const std::uint64_t perName = method.Format == ArchiveFormat::Arj ? 100 : 200;
    return static_cast<std::uint64_t>(files) * perName + (4u << 20);
}

unsigned ArchiversAtOnce(ProgramContext& ctx, const ArchiveMethod& method) {
    for (std::size_t row = 0; row < ArchiveSets.size(); ++row) {
        if (!ctx.dos.ArchiverRunsAhead(ArchiveCommandLine(method, row)))
            return 1;
    }
    unsigned jobs = UsableCores();
    if (ctx.night.jobs != 0)
        jobs = std::min(jobs, ctx.night.jobs);
    return std::min<unsigned>(jobs, static_cast<unsigned>(ArchiveSets.size()));
}

void PackAhead(ProgramContext& ctx, const ArchiveMethod& method, unsigned jobs, BackupNight& night) {
    const WakeUp wake;
    if (wake.fd < 0)
        throw DosFailure("Internal failure: no eventfd for the checks");
    Ahead ahead{ctx, method, jobs};
    ahead.wake = wake.fd;
    ahead.memoryLimit = AvailableMemoryBytes();
    // While any archiver runs, the break keys of the terminal reach the archivers (one process group
    // with KeepSafe) and not KeepSafe, as at each archiver of the one-at-a-time night; an ending
    // signal sent to KeepSafe itself is heard, and ends them all.
    const WaitingForChild waiting(ctx.dos.Signals());
    RowInHand(ahead, 0);
    try {
        while (!ahead.failed && ahead.nextToStage < ahead.rows.size()) {
            StartArchivers(ahead);
            StageInOrder(ahead, night);
            if (!ahead.failed && ahead.nextToStage < ahead.rows.size())
                TakeEnds(ahead);
            if (!ahead.failed && HeardSignal(ctx.dos.Signals()) != 0)
                Fail(ahead, ahead.rows[ahead.nextToStage],
                     "stopped by " + SignalName(HeardSignal(ctx.dos.Signals())));
        }
    } catch (const std::exception& failure) {
        // No fault of ours may leave an archiver running or a check's thread unjoined.
        Fail(ahead, ahead.rows[ahead.nextToStage], std::string("Internal failure: ") + failure.what());
    }
    if (ahead.failed)
        StopAhead(ahead, night);
}

}  // namespace keepsafe
