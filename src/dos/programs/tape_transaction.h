#pragma once
// The tape restore as one transaction, as the restore of a set of archives is. Before tar is handed
// a member, the live file it lands on is kept (a link in the kept folder of its file system, a copy
// where links are refused), and the journal in the BBS main directory says so, with every file and
// directory the tape makes and the mode, owner and times of every directory it writes in; the
// journal reaches the disk before the member goes to tar. After tar, every member is read back where
// it landed (a file's size, and the CRC-32 of the bytes fed to tar); any failure puts every file back.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"
#include "tape/tar_reader.h"
#include "transaction/journal.h"

namespace keepsafe {

class TapeTransaction {
  public:
    TapeTransaction(HostPath mainDirectory, HostPath tree)
        : main_(std::move(mainDirectory)), tree_(std::move(tree)) {}
    // The members covered before tar is handed them: the journal made at the first, the live file
    // each lands on kept, the journal flushed before. A member covered already is nothing more to
    // do. The words of a refusal of the tape ("it ...") or of the failure; nothing when all are covered.
    std::optional<std::string> Cover(const std::vector<TapeMember>& members);
    // A piece of the data of the member covered last, as it is fed to tar.
    void Fed(std::string_view piece);
    // After a tar that ended well: each member found where it landed as the tape holds it; the
    // reason when one is not, nothing when all are.
    std::optional<std::string> ReadBack() const;
    // The tape read back whole: the journal says so. The kept files stay until the caller, which
    // knows whether the restore was broken off meanwhile, commits it (transaction/journal_end.h).
    Outcome MarkWhole();
    // Everything put back; the journal goes once the tree is as it was.
    PutBackReport Undo();
    HostPath JournalPath() const { return main_.Child(RestoreJournalName); }

  private:
    struct Landed {
        MemberKind kind = MemberKind::File;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        std::string target;  // of a link
    };
    struct Covering {
        JournalStep step;
        std::vector<dev_t> devices;  // of each kept entry of the step
    };
    Outcome Begin();
    std::optional<std::string> CoverMember(const TapeMember& member, Covering& covering);
    void CoverWay(const std::string& way, Covering& covering);
    std::optional<std::string> Keep(Covering& covering);
    Result<HostPath> FolderFor(dev_t device, const HostPath& near, bool& isNew);

    HostPath main_, tree_;
    JournalFile file_;
    Journal journal_;
    bool begun_ = false;
    std::map<dev_t, HostPath> folders_;  // the kept folder of each file system
    std::map<std::string, bool> seen_;   // each name covered, and whether it is a directory
    std::map<std::string, Landed> landed_;
    std::string current_;  // the member covered last
    std::size_t keptCount_ = 0;
};

}  // namespace keepsafe
