/*
 * Keeps open files in a map from channel number to OpenChannel, which owns the descriptor and the
 * reading state. Every open closes the channel's old file first, turns the DOS name into a host
 * path through DrivePaths and stores the new channel only once the host file is open. Later calls
 * look the channel up, check that its kind allows the operation and then do the host call. Host
 * errors are turned into DosFailure. Console channels have no descriptor, and what is written to
 * them goes to the ConsoleDevice.
 */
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

// "CONS:", "CON", "cons" ...: the console device, whatever the case, with or without the colon.
bool IsConsoleDevice(const std::string& name) {
    const std::string upper = UpperCase(name);
    return upper == "CONS:" || upper == "CONS" || upper == "CON:" || upper == "CON";
}

}  // namespace

// Owns its descriptor, so erasing the map entry is what closes the file. The defaults describe the
// console: kind Console and fd -1. An open that reaches a host file sets both kind and fd, and the
// reading methods refuse a channel whose fd is still negative.
struct OpenChannel {
    enum class Kind { Console, Input, Output, Append, Binary };
    Kind kind = Kind::Console;
    std::string name;  // as the program gave it, for the failure texts
    int fd = -1;
    // False on a Binary channel that could only be opened for reading; the write methods check it
    // before they touch the descriptor.
    bool writable = false;
    // Text reading goes through a buffer; ReadBytes keeps its own position.
    std::string buffer;
    // Index of the next unread byte in buffer. It is kept here and not in ChannelSource, because
    // each ReadField makes a new source and must go on where the last one stopped.
    std::size_t bufferPos = 0;
    bool atEnd = false;
    // Offset in the file of the next ReadBytes block. It is passed to pread, which leaves the
    // descriptor's own offset alone, so ReadBytes and the buffered text reading do not move each
    // other.
    off_t bytesRead = 0;

    ~OpenChannel() {
        if (fd >= 0)
            ::close(fd);
    }

    // Makes sure at least one unread byte is in the buffer and returns false at the end of the
    // file. It reads only when the buffer is used up, and once a read has given 0 bytes, atEnd
    // stops further reads.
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
            // errno is saved first, since clearing the buffer and building the message may change
            // it. The emptied buffer keeps the bytes it was sized for from being taken as file
            // data.
            int error = errno;
            buffer.clear();
            throw DosFailure(FailureText("Read fault", name, ReasonOf(error)));
        }
        // Cut to what was really read: with 10 bytes left in the file the buffer shrinks from 4096
        // to 10, and the next call asks the system again.
        buffer.resize(static_cast<std::size_t>(got));
        bufferPos = 0;
        if (got == 0)
            atEnd = true;
        return got > 0;
    }
};

namespace {

// Lets ReadEntry take bytes from a channel one at a time. It holds only a reference, so the
// channel must stay open while the source is in use.
class ChannelSource : public ByteSource {
  public:
    explicit ChannelSource(OpenChannel& channel) : channel_(channel) {}
    int Peek() override {
        // The cast through unsigned char keeps byte FFh as 255; as a signed char it would be -1
        // and look like the end of the file.
        return channel_.Fill() ? static_cast<unsigned char>(channel_.buffer[channel_.bufferPos]) : -1;
    }
    int Get() override {
        return channel_.Fill() ? static_cast<unsigned char>(channel_.buffer[channel_.bufferPos++]) : -1;
    }

  private:
    OpenChannel& channel_;
};

// Writes all the bytes or throws, going on after short writes. With a position, pwrite is used and
// the descriptor's offset stays put; with null, write goes on from that offset, or at the end of
// an appending file. For 10 bytes at offset 5 of which 4 are written first, the second call writes
// 6 bytes at offset 9.
void WriteChannelBytes(OpenChannel& channel, std::string_view bytes, off_t* position) {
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
            // A write that takes no bytes sets no errno; it is reported as a full disk, which also
            // keeps the loop from running forever.
            int error = wrote < 0 ? errno : ENOSPC;
            throw DosFailure(FailureText(WriteFailureName(error), channel.name, ReasonOf(error)));
        }
        done += static_cast<std::size_t>(wrote);
    }
}

// A name that is there but is no regular file (a FIFO, a device): the program's files never are.
constexpr int NotARegularFile = -100000;

// Opens hostPath without waiting: a FIFO or a device in a file's place is refused at once, never
// waited on, and a directory is refused as DOS refuses it. Returns the fd or -errno.
int OpenHost(const std::string& hostPath, int flags, mode_t mode = 0666) {
    int fd;
    do {
        fd = ::open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENXIO ? NotARegularFile : -errno;  // a FIFO with no reader
    struct stat st {};
    // Linux lets a directory be opened for reading, so the open alone does not refuse it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return NotARegularFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The failure of an open: DOS's name for it, the name as the program gave it, the reason.
DosFailure OpenFailure(int fd, const std::string& host, const std::string& name) {
    if (fd == NotARegularFile)
        return DosFailure(FailureText("Access denied", name, "not a regular file"));
    return DosFailure(FailureText(FileFailureName(-fd, host), name, ReasonOf(-fd)));
}

}  // namespace

FileChannels::FileChannels(DrivePaths& paths, ConsoleDevice& console) : paths_(paths), console_(console) {}

// Defined here because destroying the map's unique_ptr values needs the complete OpenChannel,
// which the header only declares.
FileChannels::~FileChannels() = default;

void FileChannels::OpenInput(const std::string& name, int channel) {
    // Closed before anything can fail, so a refused open leaves the channel with no file, not with
    // the old one.
    CloseFile(channel);
    if (IsConsoleDevice(name)) {
        throw DosFailure(FailureText("Bad file mode", name, "the console device cannot be read as a file"));
    }
    std::string host = paths_.Resolve(name).Str();
    int fd = OpenHost(host, O_RDONLY);
    if (fd < 0)
        throw OpenFailure(fd, host, name);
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
        std::string host = paths.Resolve(name).Str();
        int fd = OpenHost(host, flags);
        if (fd < 0)
            throw OpenFailure(fd, host, name);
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
        std::string host = paths_.Resolve(name).Str();
        int fd = OpenHost(host, O_RDWR | O_CREAT);
        // Only a refusal of writing leads to the second open. If reading is refused too, fd keeps
        // the first error and that is the one reported.
        if (fd == -EACCES || fd == -EROFS || fd == -EPERM) {
            // Writing refused: the file is still there to be read.
            int readOnly = OpenHost(host, O_RDONLY);
            if (readOnly >= 0) {
                fd = readOnly;
                open->writable = false;
            }
        }
        if (fd < 0)
            throw OpenFailure(fd, host, name);
        open->kind = OpenChannel::Kind::Binary;
        open->fd = fd;
    }
    open_[channel] = std::move(open);
}

// Opens for reading and writing without O_CREAT first, so that an existing file can be told from
// one made here. A missing directory also gives ENOENT: lstat then finds nothing, the creating
// open fails with ENOENT as well, and the failure is thrown after the loop.
ProbeOutcome FileChannels::ProbeBinary(const std::string& name, int channel) {
    CloseFile(channel);
    ProbeOutcome outcome;
    if (IsConsoleDevice(name)) {
        OpenBinary(name, channel);
        outcome.opened = true;
        return outcome;
    }
    const std::string host = paths_.Resolve(name).Str();
    auto open = std::make_unique<OpenChannel>();
    open->name = name;
    open->writable = true;
    int fd = -ENOENT;
    // A second round is needed only when the name appears between the failed open and the creating
    // one. If that happens twice, fd is -EEXIST and the probe fails instead of trying on.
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
        // O_EXCL makes the creation fail when the name exists by now, even as a symbolic link, so
        // created is set only for a file this call made.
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
        throw OpenFailure(fd, host, name);
    outcome.opened = true;
    open->kind = OpenChannel::Kind::Binary;
    open->fd = fd;
    open_[channel] = std::move(open);
    return outcome;
}

// The one lookup for methods that need an open channel; operation serves only the failure text.
// The reference holds until the channel is closed or opened again.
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
    // A Binary channel passes this test as well as an Input one; the console is refused through
    // its negative fd.
    if (open.fd < 0 || open.kind == OpenChannel::Kind::Output || open.kind == OpenChannel::Kind::Append) {
        throw DosFailure(FailureText("Bad file mode", open.name, "not open for reading"));
    }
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
    WriteChannelBytes(open, bytes, nullptr);
}

void FileChannels::WriteLine(int channel, std::string_view bytes) {
    // Joined first so that the text and its CR LF reach WriteText as one piece, for a file or for
    // the console.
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
    // Sized in full before reading, so count is also the memory taken; pread then fills it,
    // however many short reads that needs.
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(open.fd, &bytes[got], bytes.size() - got, open.bytesRead + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            throw DosFailure(FailureText("Read fault", open.name, ReasonOf(error)));
        }
        // A file that ends before the bytes asked for is a failure, not a short block.
        if (n == 0)
            throw DosFailure(FailureText("Input past end of file", open.name, ""));
        got += static_cast<std::size_t>(n);
    }
    // Moved on only when the whole block has been read. After a failure the next ReadBytes starts
    // again at the same offset.
    open.bytesRead += static_cast<off_t>(bytes.size());
    return bytes;
}

// On the console the position is ignored and not checked; on a file it must be at least 1, even
// when the channel is appending.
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
    // Position 1 is the first byte, offset 0 for pwrite; position 129 becomes offset 128.
    off_t at = static_cast<off_t>(position) - 1;
    // An appending channel writes at the end whatever position is asked.
    WriteChannelBytes(open, bytes, open.kind == OpenChannel::Kind::Append ? nullptr : &at);
}

// The size is asked of the system at each call, so it includes what was written before; nothing
// written waits in a buffer here. The console counts as length 0.
std::int64_t FileChannels::FileLength(int channel) {
    OpenChannel& open = Channel(channel, "FileLength");
    if (open.fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(open.fd, &st) != 0) {
        int error = errno;
        throw DosFailure(FailureText("Device I/O error", open.name, ReasonOf(error)));
    }
    return static_cast<std::int64_t>(st.st_size);
}

void FileChannels::CloseFile(int channel) {
    auto it = open_.find(channel);
    if (it == open_.end())
        return;
    open_.erase(it);
}

void FileChannels::CloseAllFiles() {
    open_.clear();
}

// With channels 1, 2 and 4 open the answer is 3. The number is not reserved: until something is
// opened on it, the next call gives the same one.
int FileChannels::LowestFreeChannel() const {
    int channel = 1;
    while (open_.count(channel) != 0) ++channel;
    return channel;
}

bool FileChannels::IsOpen(int channel) const {
    return open_.count(channel) != 0;
}

}  // namespace keepsafe
