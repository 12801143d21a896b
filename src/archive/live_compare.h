#pragma once
// The archive held to the directory as it stood: each file it holds at its listed size is read
// once more, relative to the directory its listing keeps open (the page cache is still warm from
// the archiver), a quarter of a megabyte at a time, and its CRC-32 held to the one its member
// records. A file that is still what it was listed as and reads back otherwise was archived wrong.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/check_parts.h"
#include "host/directory_reader.h"

namespace keepsafe {

// What one file read again is against its member.
enum class LiveReading : std::uint8_t {
    Same,         // its bytes have the member's CRC-32
    Differs,      // still the file listed, and its bytes have another CRC-32
    Changed,      // no longer the file listed (written, replaced, gone): nothing to compare
    ThroughLink,  // a symbolic link, which is not followed
    Unreadable,   // it cannot be opened or read
};

struct LiveRead {
    LiveReading reading = LiveReading::Same;
    int error = 0;               // Unreadable: the errno
    std::int64_t modified = -1;  // Same or Differs: its modification time, in seconds
};

// The most files a caller hands ReadLiveFiles at once: what the threads read into (each file's
// name, identity and reading) stays the size of one run at any size of directory.
constexpr std::size_t LiveFilesARun = 4096;

// Each held file of listing read again, on as many threads as the machine has cores (up to four),
// each with a buffer of its own; in held's order. A directory that cannot be opened again (the
// listing was made without keeping it) leaves every file Unreadable.
std::vector<LiveRead> ReadLiveFiles(const DirectoryListing& listing, const std::vector<HeldFile>& held);

// The files expected holds at their listed size (after its Compare) read again, and a problem for
// each that is not Same, in the listing's order.
void CompareWithLiveFiles(const DirectoryListing& listing, const ExpectedFiles& expected, Problems& problems);

}  // namespace keepsafe
