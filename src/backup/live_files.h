#pragma once
// A live BBS goes on while it is backed up: a log grows, a lock file comes and goes. A file that
// changed while it was archived is kept as the archiver read it and named in a note; only a file
// that did not change may hold the archive to its size.
#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "host/directory_reader.h"

namespace keepsafe {

// The places in a listing of the files that are no longer what they were listed as.
class ChangedFiles {
  public:
    void Add(std::size_t place) { places_.push_back(place); }
    bool Holds(std::size_t place) const;
    bool Empty() const { return places_.empty(); }

  private:
    std::vector<std::size_t> places_;  // in the listing's order
};

// Each file of listing looked at again after the archiver: those that grew, shrank, were
// rewritten or replaced, or are gone, each with a note ("changed while archived:
// C:\RG\LOGS\KEEPSAFE.LOG (grew by 1981 bytes)"). shownDirectory is the directory as the
// sysop named it. This process's own standard output, a transcript appended into the directory, is
// no note (it grows as KeepSafe writes its pages).
// A directory that can no longer be read is a DosFailure.
ChangedFiles FilesChangedWhileArchived(const DirectoryListing& listing, const std::string& shownDirectory,
                                       std::vector<std::string>& notes);

// A file the archive's check could not hold to its archived bytes (ChangedSince, ThroughLink), in a
// note; none for one that changed while it was archived, which has its note already. True: the
// problem is excused.
bool NoteNotCompared(const DirectoryListing& listing, const std::string& shownDirectory,
                     const ArchiveProblem& problem, const ChangedFiles& changed,
                     std::vector<std::string>& notes);

// arj's own temporary: "ARJTEMP.$" and two digits. arj a leaves any file of such a name out of the
// archive it makes, without a word.
bool IsArjTemporary(std::string_view name);

// Notes for the temporaries an archiver broken off before left in the directory (zip's
// "ziXXXXXX", arj's "ARJTEMP.$nn"): they are not KeepSafe's to delete, and they are archived as
// the files they are, but for arj's own under arj (arjArchives), which it leaves out.
void NoteStaleTemporaries(const DirectoryListing& listing, const std::string& shownDirectory,
                          bool arjArchives, std::vector<std::string>& notes);

}  // namespace keepsafe
