#include "restore/restore_read_back.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/inflate.h"
#include "host/host_capacity.h"

namespace keepsafe {

namespace {

constexpr unsigned MostThreads = 4;
constexpr std::size_t MembersAThread = 256;  // fewer are read sooner than a thread starts
constexpr std::size_t MembersARun = 16;      // the members a thread takes at a time
constexpr std::size_t Piece = 256 * 1024;    // read at a time
constexpr std::size_t NoneWrong = std::numeric_limits<std::size_t>::max();

// The CRC-32 of the regular file at path, read through buffer, never through a symbolic link;
// false when it cannot be read to its length.
bool CrcOf(const HostPath& path, const struct stat& named, std::vector<unsigned char>& buffer,
           std::uint32_t& crc) {
    const int fd = ::open(path.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == named.st_dev &&
                 st.st_ino == named.st_ino;
    crc = Crc32(0, nullptr, 0);
    for (off_t at = 0; whole && at < st.st_size;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            whole = false;
            break;
        }
        const std::size_t taken = static_cast<std::size_t>(std::min<off_t>(got, st.st_size - at));
        crc = Crc32(crc, buffer.data(), taken);
        at += static_cast<off_t>(got);
    }
    ::close(fd);
    return whole;
}

// One member read back from where it landed: empty when it holds what the archive holds, or is the
// very file that was there (kept set); else the reason.
std::string MemberReadBack(const SetStep& step, const Member& member, std::vector<unsigned char>& buffer,
                           bool& kept) {
    const HostPath landed = step.target.Child(member.there.empty() ? member.name : member.there);
    struct stat st {};
    const bool there = ::lstat(landed.CStr(), &st) == 0;
    if (there && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == member.size) {
        std::uint32_t crc = 0;
        if (CrcOf(landed, st, buffer, crc) && crc == member.crc)
            return "";
    }
    // The very file that was there: a "no" to unzip's question kept it.
    if (there && !member.there.empty() && st.st_dev == member.landing.device &&
        st.st_ino == member.landing.inode) {
        kept = true;
        return "";
    }
    return there ? member.name + " does not read back as the archive holds it (" +
                       std::to_string(member.size) + " bytes, CRC-32 checked)"
                 : member.name + " did not land in " + step.target.Shown();
}

}  // namespace

struct StepReadBack::Work {
    explicit Work(const SetStep& readStep) : step(readStep) {}
    // Members a run at a time, in the archive's order, until the first wrong one.
    void Read();

    const SetStep& step;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstWrong{NoneWrong};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> kept{0};
    std::mutex wrongLock;
    std::string wrong;  // the first wrong member's reason, under wrongLock
    std::vector<std::thread> threads;
};

void StepReadBack::Work::Read() {
    std::vector<unsigned char> buffer(Piece);
    const std::size_t count = step.members.size();
    std::uint64_t keptHere = 0;
    for (std::size_t from; !stop.load() && (from = next.fetch_add(MembersARun)) < count;) {
        for (std::size_t i = from; i < std::min(from + MembersARun, count) && i < firstWrong.load(); ++i) {
            bool keptIt = false;
            std::string why = MemberReadBack(step, step.members[i], buffer, keptIt);
            if (!why.empty()) {
                const std::lock_guard<std::mutex> hold(wrongLock);
                if (i < firstWrong.load()) {
                    firstWrong.store(i);
                    wrong = std::move(why);
                }
                break;
            }
            keptHere += keptIt ? 1 : 0;
        }
    }
    kept.fetch_add(keptHere);
}

StepReadBack::StepReadBack() = default;

StepReadBack::~StepReadBack() {
    Abandon();
}

void StepReadBack::Begin(const SetStep& step, std::size_t index) {
    Abandon();
    work_ = std::make_unique<Work>(step);
    index_ = index;
    const std::size_t wanted =
        std::min<std::size_t>({std::max(1u, UsableCores()), MostThreads,
                               (step.members.size() + MembersAThread - 1) / MembersAThread});
    // The readers hear no signal: every one goes to the thread that waits for the unzipper.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (std::size_t t = 0; t < wanted; ++t) {
        try {
            work_->threads.emplace_back([work = work_.get()] { work->Read(); });
        } catch (const std::system_error&) {
            break;  // no thread to be had: the wait reads the rest
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadBackVerdict StepReadBack::Wait() {
    ReadBackVerdict verdict;
    if (!work_)
        return verdict;
    work_->Read();
    for (std::thread& reader : work_->threads) reader.join();
    verdict.wrong = work_->wrong;
    verdict.keptAsTheyWere = work_->kept.load();
    work_.reset();
    return verdict;
}

void StepReadBack::Abandon() {
    if (!work_)
        return;
    work_->stop.store(true);
    for (std::thread& reader : work_->threads) reader.join();
    work_.reset();
}

ReadBackVerdict ReadBackStep(const SetStep& step) {
    StepReadBack reading;
    reading.Begin(step, 0);
    return reading.Wait();
}

bool LandsApart(const SetStep& before, const SetStep& step) {
    for (const SetStep* each : {&before, &step})
        for (std::size_t i = 0; i < each->members.size(); ++i)
            if (each->members.Name(i).find('/') != std::string_view::npos)
                return false;
    struct stat a {
    }, b{};
    if (::stat(before.target.CStr(), &a) != 0)
        return false;
    // A target not there yet is made by its step, and is no directory there now.
    if (::stat(step.target.CStr(), &b) != 0)
        return errno == ENOENT;
    return a.st_dev != b.st_dev || a.st_ino != b.st_ino;
}

}  // namespace keepsafe
