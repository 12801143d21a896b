#pragma once
// Kept nights: the one policy of the nights a store keeps, the destination directory and an
// rclone remote alike. A night is a folder of the store named for the day its set was made, in
// DOS 8.3 form so that it can be typed at the restore prompt: YYYYMMDD, and YYYYMMDD.002,
// YYYYMMDD.003 ... for a second and third set of one day, each after the last name of its day
// that is taken. The nights are ordered by the set each holds (the time of change of its first
// archive, MAIN.KSA), never by name: a folder copied in, or named while the clock ran ahead, holds
// a night other than its name. Only KeepSafe's own folders (the six archives as plain files,
// nothing else) are ever counted or removed, and never one whose set is dated after tonight's.
#include <cstddef>
#include <optional>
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
    std::string made;  // a file's time of change in local time, YYYYMMDDhhmmss; empty when not known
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

// The folder an off-site copy is made in before it is checked and named for its night:
// KEEPSAFE.TMP-<pid>-<seconds>, a name no night has; and whether a name is one of them (one a run
// left, broken off: the next removes it).
std::string UnfinishedCopyName(long pid, long long seconds);
bool IsUnfinishedCopyName(const std::string& name);

// The day an archive was made, by its time of change in local time: YYYYMMDD.
Result<std::string> NightDate(const HostPath& archive);

// A time of change in local time as a StoreEntry holds it: YYYYMMDDhhmmss.
std::string LocalStamp(long long seconds);

// A kept night: its folder, and when the set it holds was made (its first archive's StoreEntry::made).
struct KeptNight {
    std::string folder;
    std::string made;
};

// Whether folder of store holds exactly archives (by their names, in any letter case), each a
// plain file, and nothing else: a night KeepSafe kept.
bool IsKeptNight(NightStore& store, const std::string& folder, const std::vector<std::string>& archives);

// The night folder of store holds, when it is one KeepSafe kept; none when it is not.
std::optional<KeptNight> KeptNightIn(NightStore& store, const std::string& folder,
                                     const std::vector<std::string>& archives);

// The name a new night of date takes in a store whose entries are listed: the first of YYYYMMDD,
// YYYYMMDD.002, ... after the last of them that is taken; a failure when every one is taken.
// With notes, a taken name that is none of KeepSafe's is named there ("left alone: ...").
Result<std::string> NewNightName(NightStore& store, const std::vector<StoreEntry>& listed,
                                 const std::string& date, const std::vector<std::string>& archives,
                                 std::vector<std::string>* notes);

// KeepSafe's own nights among the entries listed, the oldest set first (by the time each set was
// made; of one time, by name). A night whose set is dated after tonight (YYYYMMDD, the day of the
// set the store has just taken in) is none of them: it is named in notes ("left alone: ...") and
// neither counted nor removed, so that a clock that ran ahead never makes tonight's the oldest.
// With foreign, each folder named like a night that is none of KeepSafe's is named there too.
std::vector<std::string> KeptNights(NightStore& store, const std::vector<StoreEntry>& listed,
                                    const std::vector<std::string>& archives, const std::string& tonight,
                                    std::vector<std::string>& notes, bool foreign);

// Of the nights kept (oldest first), those beyond the newest room: the ones to remove.
std::vector<std::string> NightsBeyond(const std::vector<std::string>& kept, std::size_t room);

// A note added once, however often the same thing is met.
void AddNote(std::vector<std::string>& notes, const std::string& note);

}  // namespace keepsafe
