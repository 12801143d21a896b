#pragma once
// Kept nights: the one policy of the nights a store keeps, the destination directory and an
// rclone remote alike. A night is a folder of the store named for the day its set was made, in
// DOS 8.3 form so that it can be typed at the restore prompt: YYYYMMDD, and YYYYMMDD.002,
// YYYYMMDD.003 ... for a second and third set of one day, each after the last name of its day
// that is taken, so that by name is by night. Only KeepSafe's own folders (the six archives as
// plain files, nothing else) are ever counted or removed.
#include <cstddef>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// An entry of a store: a folder, a plain file, or anything else (a link, a device).
struct StoreEntry {
    enum class Kind { Folder, File, Other };
    std::string name;
    Kind kind = Kind::Other;
};

// Where nights are kept: the destination (store/destination_nights.h) or an rclone remote
// (store/remote_nights.h). Every change a store makes to its nights is one of Make and Remove.
class NightStore {
  public:
    virtual ~NightStore() = default;
    // The entries of a folder of the store, or of the store itself for "". A folder that is no
    // folder of the store itself (a link to one elsewhere) is a failure; one not there holds none.
    virtual Result<std::vector<StoreEntry>> List(const std::string& folder) = 0;
    // A new night folder holding the set the store keeps (last night's at the destination,
    // tonight's off site), whole or not at all: a folder that cannot be made whole goes again.
    virtual Outcome Make(const std::string& folder) = 0;
    // A night folder removed with the archives it holds.
    virtual Outcome Remove(const std::string& folder) = 0;
    // A folder of the store by the name the sysop sees ("C:\BACKUP\20261223", "b2:bbs/20261223").
    virtual std::string Shown(const std::string& folder) const = 0;
};

// Whether name is one a kept night's folder has: eight digits, perhaps a dot and three more.
bool IsNightFolderName(const std::string& name);

// The day an archive was made, by its time of change in local time: YYYYMMDD.
Result<std::string> NightDate(const HostPath& archive);

// Whether folder of store holds exactly archives (by their names, in any letter case), each a
// plain file, and nothing else: a night KeepSafe kept.
bool IsKeptNight(NightStore& store, const std::string& folder, const std::vector<std::string>& archives);

// The name a new night of date takes in a store whose entries are listed: the first of YYYYMMDD,
// YYYYMMDD.002, ... after the last of them that is taken; a failure when every one is taken.
// With notes, a taken name that is none of KeepSafe's is named there ("left alone: ...").
Result<std::string> NewNightName(NightStore& store, const std::vector<StoreEntry>& listed,
                                 const std::string& date, const std::vector<std::string>& archives,
                                 std::vector<std::string>* notes);

// KeepSafe's own nights among the entries listed, oldest first; with notes, each folder named like
// a night that is none of KeepSafe's is named there.
std::vector<std::string> KeptNights(NightStore& store, const std::vector<StoreEntry>& listed,
                                    const std::vector<std::string>& archives,
                                    std::vector<std::string>* notes);

// Of the nights kept (oldest first), those beyond the newest room: the ones to remove.
std::vector<std::string> NightsBeyond(const std::vector<std::string>& kept, std::size_t room);

// A note added once, however often the same thing is met.
void AddNote(std::vector<std::string>& notes, const std::string& note);

}  // namespace keepsafe
