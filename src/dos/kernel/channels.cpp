#include "dos/kernel/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "dos/kernel/ascii.h"
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "dos/kernel/read_field.h"

namespace keepsafe {

namespace {

constexpr std::size_t ReadBufferSize = 4096;
// Positioned writes that follow one another are gathered up to this size before they go to the
// file: the mover's 16000-byte blocks would otherwise each straddle disk pages.
constexpr std::size_t WriteBehindSize = 1 << 20;
// ReadBytes reads ahead of the blocks asked for, so that a file read in small blocks costs few
// reads of the disk.
constexpr std::size_t ReadAheadSize = 256 * 1024;

// "CONS:", "CON", "cons" ...: the console device, whatever the case, with or without the colon.
bool IsConsoleDevice(const std::string& name) {
    const std::string upper = UpperCase(name);
    return upper == "CONS:" || upper == "CONS" || upper == "CON:" || upper == "CON";
}

}  // namespace

struct OpenChannel {
    enum class Kind { Console, Input, Output, Append, Binary };
    Kind kind = Kind::Console;
    std::string name;  // as the program gave it, for the failure texts
    int fd = -1;
    bool writable = false;
    // Text reading goes through a buffer; ReadBytes keeps its own position.
    std::string buffer;
    std::size_t bufferPos = 0;
    bool atEnd = false;
    off_t bytesRead = 0;
    // Bytes written with WriteAt that have not reached the file yet, and where they go.
    std::string pending;
    off_t pendingAt = 0;
    // Bytes ReadBytes has read ahead, and where in the file they start; dropped by any write.
    std::string ahead;
    off_t aheadAt = 0;

    ~OpenChannel() {
        if (fd >= 0)
            ::close(fd);
    }

    bool Fill() {
        if (bufferPos < buffer.size())
            return true;
        if (atEnd)
            return false;
        buffer.resize(ReadBufferSize);
        ssize_t got;
        do {
            got = ::read(fd, &buffer[0], ReadBufferSize);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            int error = errno;
            buffer.clear();
            throw DosFailure(FailureText("Read fault", name, ReasonOf(error)));
        }
        buffer.resize(static_cast<std::size_t>(got));
        bufferPos = 0;
        if (got == 0)
            atEnd = true;
        return got > 0;
    }
};

namespace {

class ChannelSource : public ByteSource {
  public:
    explicit ChannelSource(OpenChannel& channel) : channel_(channel) {}
    int Peek() override {
        return channel_.Fill() ? static_cast<unsigned char>(channel_.buffer[channel_.bufferPos]) : -1;
    }
    int Get() override {
        return channel_.Fill() ? static_cast<unsigned char>(channel_.buffer[channel_.bufferPos++]) : -1;
    }

  private:
    OpenChannel& channel_;
};

void WriteChannelBytes(OpenChannel& channel, std::string_view bytes, off_t* position) {
    channel.ahead.clear();  // what was read ahead may be what is written now
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote;
        if (position != nullptr) {
            wrote = ::pwrite(channel.fd, bytes.data() + done, bytes.size() - done,
                             *position + static_cast<off_t>(done));
        } else {
            wrote = ::write(channel.fd, bytes.data() + done, bytes.size() - done);
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            int error = wrote < 0 ? errno : ENOSPC;
            throw DosFailure(FailureText(WriteFailureName(error), channel.name, ReasonOf(error)));
        }
        done += static_cast<std::size_t>(wrote);
    }
}

// The gathered positioned writes to the file; a failure is the write's failure.
void FlushPending(OpenChannel& channel) {
    if (channel.pending.empty())
        return;
    off_t at = channel.pendingAt;
    // Emptied whether or not the write succeeds, so a failed write is not tried again at the
    // close; the buffer keeps its room for the next blocks.
    try {
        WriteChannelBytes(channel, channel.pending, &at);
    } catch (const DosFailure&) {
        channel.pending.clear();
        throw;
    }
    // The disk starts on these bytes now, while the next ones are gathered, so the flush at
    // the end of a large file waits for little (a hint: its failure changes nothing).
    ::sync_file_range(channel.fd, at, static_cast<off_t>(channel.pending.size()), SYNC_FILE_RANGE_WRITE);
    channel.pending.clear();
}

// Opens hostPath; a directory is refused like DOS refuses it. Returns the fd or -errno.
int OpenHost(const std::string& hostPath, int flags, mode_t mode = 0666) {
    int fd;
    do {
        fd = ::open(hostPath.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -EISDIR;
    }
    return fd;
}

}  // namespace

FileChannels::FileChannels(DrivePaths& paths, ConsoleDevice& console) : paths_(paths), console_(console) {}

FileChannels::~FileChannels() = default;

void FileChannels::OpenInput(const std::string& name, int channel) {
    CloseFile(channel);
    if (IsConsoleDevice(name)) {
        throw DosFailure(FailureText("Bad file mode", name, "the console device cannot be read as a file"));
    }
    std::string host = paths_.Resolve(name);
    int fd = OpenHost(host, O_RDONLY);
    if (fd < 0)
        throw DosFailure(FailureText(FileFailureName(-fd, host), name, ReasonOf(-fd)));
    auto open = std::make_unique<OpenChannel>();
    open->kind = OpenChannel::Kind::Input;
    open->name = name;
    open->fd = fd;
    open_[channel] = std::move(open);
}

namespace {

// A channel for writing text: the console device, or the named file opened with flags.
std::unique_ptr<OpenChannel> OpenForWriting(DrivePaths& paths, const std::string& name, int flags,
                                            OpenChannel::Kind kind) {
    auto open = std::make_unique<OpenChannel>();
    open->name = name;
    open->writable = true;
    if (!IsConsoleDevice(name)) {
        std::string host = paths.Resolve(name);
        int fd = OpenHost(host, flags);
        if (fd < 0)
            throw DosFailure(FailureText(FileFailureName(-fd, host), name, ReasonOf(-fd)));
        open->kind = kind;
        open->fd = fd;
    }
    return open;
}

}  // namespace

void FileChannels::OpenOutput(const std::string& name, int channel) {
    CloseFile(channel);
    // Never through a symbolic link: one left in a BBS directory (by an archive, say) would send
    // the program's own files (UNZIP.BAT, the logs) wherever it points.
    open_[channel] =
        OpenForWriting(paths_, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, OpenChannel::Kind::Output);
}

void FileChannels::OpenAppend(const std::string& name, int channel) {
    CloseFile(channel);
    open_[channel] =
        OpenForWriting(paths_, name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, OpenChannel::Kind::Append);
}

void FileChannels::OpenBinary(const std::string& name, int channel) {
    CloseFile(channel);
    auto open = std::make_unique<OpenChannel>();
    open->name = name;
    open->writable = true;
    if (!IsConsoleDevice(name)) {
        std::string host = paths_.Resolve(name);
        int fd = OpenHost(host, O_RDWR | O_CREAT);
        if (fd == -EACCES || fd == -EROFS || fd == -EPERM) {
            // Writing refused: the file is still there to be read.
            int readOnly = OpenHost(host, O_RDONLY);
            if (readOnly >= 0) {
                fd = readOnly;
                open->writable = false;
            }
        }
        if (fd < 0)
            throw DosFailure(FailureText(FileFailureName(-fd, host), name, ReasonOf(-fd)));
        open->kind = OpenChannel::Kind::Binary;
        open->fd = fd;
    }
    open_[channel] = std::move(open);
}

ProbeOutcome FileChannels::ProbeBinary(const std::string& name, int channel) {
    CloseFile(channel);
    ProbeOutcome outcome;
    if (IsConsoleDevice(name)) {
        OpenBinary(name, channel);
        outcome.opened = true;
        return outcome;
    }
    const std::string host = paths_.Resolve(name);
    auto open = std::make_unique<OpenChannel>();
    open->name = name;
    open->writable = true;
    int fd = -ENOENT;
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd = OpenHost(host, O_RDWR);
        if (fd == -EACCES || fd == -EROFS || fd == -EPERM) {
            // Writing refused: the file is still there to be read.
            const int readOnly = OpenHost(host, O_RDONLY);
            if (readOnly >= 0) {
                fd = readOnly;
                open->writable = false;
            }
        }
        if (fd != -ENOENT)
            break;
        struct stat entry {};
        if (::lstat(host.c_str(), &entry) == 0)
            return outcome;  // a symbolic link to nothing: nothing is made through it
        fd = OpenHost(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
        if (fd >= 0) {
            outcome.created = true;
            break;
        }
        if (fd != -EEXIST)
            break;
        // Made by someone else just now: opened as an existing file.
    }
    if (fd < 0)
        throw DosFailure(FailureText(FileFailureName(-fd, host), name, ReasonOf(-fd)));
    struct stat entry {};
    outcome.plainFile = ::lstat(host.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
    outcome.opened = true;
    open->kind = OpenChannel::Kind::Binary;
    open->fd = fd;
    open_[channel] = std::move(open);
    return outcome;
}

void FileChannels::OpenNewBinary(const std::string& name, int channel) {
    CloseFile(channel);
    const std::string host = paths_.Resolve(name);
    const int fd = OpenHost(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw DosFailure(FailureText(FileFailureName(-fd, host), name, ReasonOf(-fd)));
    auto open = std::make_unique<OpenChannel>();
    open->name = name;
    open->writable = true;
    open->kind = OpenChannel::Kind::Binary;
    open->fd = fd;
    open_[channel] = std::move(open);
}

OpenChannel& FileChannels::Channel(int channel, const char* operation) {
    auto found = open_.find(channel);
    if (found == open_.end()) {
        throw DosFailure(FailureText("Bad file number", "#" + std::to_string(channel),
                                     std::string(operation) + " on a channel with no open file"));
    }
    return *found->second;
}

std::string FileChannels::ReadField(int channel) {
    OpenChannel& open = Channel(channel, "ReadField");
    if (open.fd < 0 || open.kind == OpenChannel::Kind::Output || open.kind == OpenChannel::Kind::Append) {
        throw DosFailure(FailureText("Bad file mode", open.name, "not open for reading"));
    }
    FlushPending(open);
    ChannelSource source(open);
    std::optional<std::string> entry = ReadEntry(source);
    if (!entry)
        throw DosFailure(FailureText("Input past end of file", open.name, ""));
    return *entry;
}

void FileChannels::WriteText(int channel, std::string_view bytes) {
    OpenChannel& open = Channel(channel, "WriteText");
    if (open.kind == OpenChannel::Kind::Console) {
        console_.WriteConsole(bytes);
        return;
    }
    if (!open.writable)
        throw DosFailure(FailureText("Bad file mode", open.name, "not open for writing"));
    FlushPending(open);
    WriteChannelBytes(open, bytes, nullptr);
}

void FileChannels::WriteLine(int channel, std::string_view bytes) {
    std::string line(bytes);
    line += "\r\n";
    WriteText(channel, line);
}

std::string FileChannels::ReadBytes(int channel, std::int32_t count) {
    OpenChannel& open = Channel(channel, "ReadBytes");
    if (open.fd < 0 || open.kind == OpenChannel::Kind::Output || open.kind == OpenChannel::Kind::Append) {
        throw DosFailure(FailureText("Bad file mode", open.name, "not open for reading"));
    }
    if (count <= 0)
        return std::string();
    FlushPending(open);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count));
    while (bytes.size() < static_cast<std::size_t>(count)) {
        const off_t at = open.bytesRead + static_cast<off_t>(bytes.size());
        if (at < open.aheadAt || at >= open.aheadAt + static_cast<off_t>(open.ahead.size())) {
            open.ahead.resize(std::max(ReadAheadSize, static_cast<std::size_t>(count)));
            ssize_t got;
            do {
                got = ::pread(open.fd, &open.ahead[0], open.ahead.size(), at);
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                int error = errno;
                open.ahead.clear();
                throw DosFailure(FailureText("Read fault", open.name, ReasonOf(error)));
            }
            open.ahead.resize(static_cast<std::size_t>(got));
            open.aheadAt = at;
            // A file that ends before the bytes asked for is a failure, not a short block.
            if (got == 0)
                throw DosFailure(FailureText("Input past end of file", open.name, ""));
        }
        const std::size_t from = static_cast<std::size_t>(at - open.aheadAt);
        bytes.append(open.ahead, from,
                     std::min(open.ahead.size() - from, static_cast<std::size_t>(count) - bytes.size()));
    }
    open.bytesRead += static_cast<off_t>(bytes.size());
    return bytes;
}

void FileChannels::WriteAt(int channel, std::int64_t position, std::string_view bytes) {
    OpenChannel& open = Channel(channel, "WriteAt");
    if (open.kind == OpenChannel::Kind::Console) {
        console_.WriteConsole(bytes);
        return;
    }
    if (position < 1) {
        throw DosFailure(FailureText("Bad record number", open.name, "position " + std::to_string(position)));
    }
    if (!open.writable)
        throw DosFailure(FailureText("Bad file mode", open.name, "not open for writing"));
    open.ahead.clear();
    off_t at = static_cast<off_t>(position) - 1;
    if (open.kind == OpenChannel::Kind::Append) {
        WriteChannelBytes(open, bytes, nullptr);  // appending writes go to the end whatever is asked
        return;
    }
    if (!open.pending.empty() && at != open.pendingAt + static_cast<off_t>(open.pending.size()))
        FlushPending(open);
    if (open.pending.empty()) {
        open.pendingAt = at;
        open.pending.reserve(WriteBehindSize);
    }
    open.pending.append(bytes.data(), bytes.size());
    if (open.pending.size() >= WriteBehindSize)
        FlushPending(open);
}

std::int64_t FileChannels::FileLength(int channel) {
    OpenChannel& open = Channel(channel, "FileLength");
    if (open.fd < 0)
        return 0;
    FlushPending(open);
    struct stat st {};
    if (::fstat(open.fd, &st) != 0) {
        int error = errno;
        throw DosFailure(FailureText("Device I/O error", open.name, ReasonOf(error)));
    }
    return static_cast<std::int64_t>(st.st_size);
}

void FileChannels::Flush(int channel) {
    OpenChannel& open = Channel(channel, "Flush");
    if (open.fd < 0 || !open.writable)
        return;
    FlushPending(open);
    if (::fsync(open.fd) != 0 && errno != EINVAL && errno != EROFS) {
        int error = errno;
        throw DosFailure(FailureText(WriteFailureName(error), open.name, ReasonOf(error)));
    }
}

void FileChannels::CloseFile(int channel) {
    auto it = open_.find(channel);
    if (it == open_.end())
        return;
    // The channel is closed even when its last writes fail; the failure is still reported.
    std::unique_ptr<OpenChannel> closing = std::move(it->second);
    open_.erase(it);
    FlushPending(*closing);
}

void FileChannels::CloseAllFiles() {
    std::map<int, std::unique_ptr<OpenChannel>> closing;
    closing.swap(open_);
    std::string firstFailure;
    for (auto& entry : closing) {
        try {
            FlushPending(*entry.second);
        } catch (const DosFailure& failure) {
            if (firstFailure.empty())
                firstFailure = failure.what();
        }
    }
    closing.clear();
    if (!firstFailure.empty())
        throw DosFailure(firstFailure);
}

int FileChannels::LowestFreeChannel() const {
    int channel = 1;
    while (open_.count(channel) != 0) ++channel;
    return channel;
}

bool FileChannels::IsOpen(int channel) const {
    return open_.count(channel) != 0;
}

}  // namespace keepsafe
