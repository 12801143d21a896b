#pragma once
// A tar archive read header by header from a file descriptor (a tape file or a tape drive), in whole
// records as tar writes them, the way the archive room reads a ZIP: every header's checksum held to
// it, every length held to what was read. ustar, the old GNU and v7 forms, GNU long names and long
// link names, and PAX extended headers (per member and global) are understood; octal and base-256
// numbers. A caller sees each member's header and then, if it asks, each piece of its data.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace keepsafe {

constexpr std::size_t TarBlockSize = 512;
constexpr std::size_t TarRecordSize = 10240;  // tar's default: twenty blocks a record

// What a member makes once it is extracted. Socket: no tar header says so (tar leaves sockets out),
// but a member built otherwise may be one, and it is judged like the others.
enum class MemberKind {
    File,
    Directory,
    SymbolicLink,
    HardLink,
    CharacterDevice,
    BlockDevice,
    Fifo,
    Socket,
    Other
};

// A member as its headers (the extended ones applied) record it.
struct TapeMember {
    MemberKind kind = MemberKind::File;
    char typeflag = '0';     // as the header has it
    std::string name;        // as stored: no "./" or '/' taken off
    std::string linkTarget;  // of a symbolic or hard link
    std::uint64_t size = 0;  // the bytes of data that follow its header
    std::uint32_t mode = 0;  // the permission bits (07777)
    std::uint64_t uid = 0, gid = 0;
    std::int64_t mtime = 0;
};

class TarReader {
  public:
    // fd stays the caller's; it is read recordSize bytes at a time (one record, as a drive wants).
    explicit TarReader(int fd, std::size_t recordSize = TarRecordSize);

    // The next member's header, what is left of the data of the one before skipped. False at the
    // end of the archive (its zero block); a failure naming the damage.
    Result<bool> Next(TapeMember& member);
    // The next piece of the data of the member Next gave; empty once all of it has been given.
    Result<std::string_view> NextPiece();
    // Every record as it is read, whole, for a caller that passes the archive on (to tar -x -f -).
    void OnRecord(std::function<void(std::string_view)> each) { onRecord_ = std::move(each); }
    // The bytes of the archive taken so far: the headers and data given, and skipped.
    std::uint64_t Offset() const { return offset_; }

  private:
    Result<std::string_view> Take(std::size_t length);  // at most length bytes of the record, at least one
    Result<std::string> Block();                        // one block, whole
    Result<std::string> ExtendedData(std::uint64_t size, const char* what);
    Outcome SkipRest();
    int fd_;
    std::vector<char> record_;
    std::size_t have_ = 0, at_ = 0;  // bytes in the record, and where the next is
    std::uint64_t offset_ = 0;
    std::uint64_t dataLeft_ = 0, paddingLeft_ = 0;  // of the member Next gave last
    bool ended_ = false;
    std::vector<std::pair<std::string, std::string>> global_;  // the PAX records of every member after
    std::function<void(std::string_view)> onRecord_;
};

// Each member's header in turn, its data skipped; each returns false to stop there.
Outcome ForEachTapeMember(int fd, const std::function<bool(const TapeMember&)>& each);

}  // namespace keepsafe
