#include "transaction/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "transaction/journal_end.h"
#include "transaction/keep.h"

namespace keepsafe::test {
namespace {

// Every entry below root: its kind, mode, owner, modification time and, for a file, its bytes.
using TreeState = std::map<std::string, std::string>;
void Walk(const std::string& root, const std::string& relative, TreeState& state) {
    for (const std::string& name : DirectoryNames(root + relative)) {
        const std::string path = relative + "/" + name;
        struct stat st {};
        ASSERT_EQ(::lstat((root + path).c_str(), &st), 0) << path;
        std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            entry += " " + ReadFile(root + path);
        state[path] = entry;
        if (S_ISDIR(st.st_mode))
            Walk(root, path, state);
    }
}
TreeState StateOfTree(const std::string& root) {
    TreeState state;
    Walk(root, "", state);
    struct stat st {};
    ::lstat(root.c_str(), &st);
    state["."] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    return state;
}

void SetTimes(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 111}, {seconds, 222}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A BBS directory before a step: two files of their own modes and times, in a directory of known
// times; the step keeps both, replaces them, and makes a file and a directory with a file in it.
struct StepTree {
    TempDir root;
    std::string bbs = root / "BBS";
    std::string folder = bbs + "/.KEEPSAFE.RST";
    std::string journal = bbs + "/.KEEPSAFE.JNL";

    StepTree() {
        MakeDirectories(bbs);
        WriteFile(bbs + "/USERS.DAT", "the users as they were");
        WriteFile(bbs + "/odd name\n%.TXT", "a name that needs escaping");
        ::chmod((bbs + "/USERS.DAT").c_str(), 0640);
        ::chmod((bbs + "/odd name\n%.TXT").c_str(), 0604);
        SetTimes(bbs + "/USERS.DAT", 1500000000);
        SetTimes(bbs + "/odd name\n%.TXT", 1400000000);
        SetTimes(bbs, 1300000000);
    }

    JournalStep Times() const {
        struct stat st {};
        ::lstat(bbs.c_str(), &st);
        JournalStep times;
        times.times.push_back({bbs, st.st_atim, st.st_mtim});
        return times;
    }
    JournalStep Step() const {
        JournalStep step;
        step.madeDirectories = {bbs + "/NEW"};
        step.madeFiles = {bbs + "/MADE.DAT", bbs + "/NEW/IN.DAT"};
        for (const auto& [live, kept] :
             {std::pair<std::string, std::string>{bbs + "/USERS.DAT", folder + "/0.0"},
              {bbs + "/odd name\n%.TXT", folder + "/0.1"}}) {
            struct stat st {};
            ::lstat(live.c_str(), &st);
            step.kept.push_back({live, kept, StateOf(st)});
        }
        return step;
    }
};

// The restore's writes, in the order a step makes them; a kill can come after any of them.
std::vector<std::function<void(StepTree&, JournalFile&)>> StepActions() {
    return {
        [](StepTree& t, JournalFile& j) { ASSERT_TRUE(j.Create(HostPath(t.journal))); },
        [](StepTree& t, JournalFile& j) { ASSERT_TRUE(j.Append(StepLines(t.Times()))); },
        [](StepTree& t, JournalFile& j) { ASSERT_TRUE(j.Append(FolderLine(t.folder))); },
        [](StepTree& t, JournalFile&) { ASSERT_TRUE(MakeKeptFolder(HostPath(t.folder))); },
        [](StepTree& t, JournalFile& j) { ASSERT_TRUE(j.Append(StepLines(t.Step()))); },
        [](StepTree& t, JournalFile&) {
            bool copied = false;
            ASSERT_TRUE(KeepFile(HostPath(t.bbs + "/USERS.DAT"), HostPath(t.folder + "/0.0"), copied));
        },
        [](StepTree& t, JournalFile&) {
            bool copied = false;
            ASSERT_TRUE(KeepFile(HostPath(t.bbs + "/odd name\n%.TXT"), HostPath(t.folder + "/0.1"), copied));
        },
        // unzip: the file there unlinked, the member written anew, cut short by the kill
        [](StepTree& t, JournalFile&) {
            ::unlink((t.bbs + "/USERS.DAT").c_str());
            WriteFile(t.bbs + "/USERS.DAT", "the users of the bac");
        },
        [](StepTree& t, JournalFile&) { WriteFile(t.bbs + "/MADE.DAT", "a member that was not there"); },
        [](StepTree& t, JournalFile&) {
            MakeDirectories(t.bbs + "/NEW");
            WriteFile(t.bbs + "/NEW/IN.DAT", "in a directory made");
        },
        [](StepTree& t, JournalFile&) {
            ::unlink((t.bbs + "/odd name\n%.TXT").c_str());
            WriteFile(t.bbs + "/odd name\n%.TXT", "restored");
            ::chmod((t.bbs + "/odd name\n%.TXT").c_str(), 0777);
        },
    };
}

TEST(RestoreJournal, ReadsBackWhatWasWrittenAndLeavesOutALineCutShort) {
    StepTree tree;
    JournalFile file;
    ASSERT_TRUE(file.Create(HostPath(tree.journal)));
    ASSERT_TRUE(file.Append(FolderLine(tree.folder)));
    ASSERT_TRUE(file.Append(StepLines(tree.Step())));
    ASSERT_TRUE(file.Append("M /cut/sh"));  // a kill in the middle of a line
    file.Close();
    struct stat st {};
    ASSERT_EQ(::lstat(tree.journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Result<Journal> read = ReadJournal(HostPath(tree.journal));
    ASSERT_TRUE(read) << read.Reason();
    const Journal& journal = read.Value();
    EXPECT_EQ(journal.keptFolders, std::vector<std::string>{tree.folder});
    ASSERT_EQ(journal.steps.size(), 1u);
    const JournalStep expected = tree.Step();
    EXPECT_EQ(journal.steps[0].madeFiles, expected.madeFiles);
    EXPECT_EQ(journal.steps[0].madeDirectories, expected.madeDirectories);
    ASSERT_EQ(journal.steps[0].kept.size(), 2u);
    EXPECT_EQ(journal.steps[0].kept[1].live, tree.bbs + "/odd name\n%.TXT");
    EXPECT_EQ(journal.steps[0].kept[1].state.mode & 0777, 0604u);
    EXPECT_EQ(journal.steps[0].kept[0].state.modified.tv_sec, 1500000000);
    EXPECT_EQ(journal.steps[0].kept[0].state.modified.tv_nsec, 222);
    EXPECT_FALSE(journal.whole);

    // Never made over one that is there, never through a link.
    JournalFile second;
    EXPECT_FALSE(second.Create(HostPath(tree.journal)));
    ASSERT_EQ(::symlink((tree.root / "elsewhere").c_str(), (tree.bbs + "/LINKED.JNL").c_str()), 0);
    EXPECT_FALSE(second.Create(HostPath(tree.bbs + "/LINKED.JNL")));
    EXPECT_FALSE(PathExists(tree.root / "elsewhere"));
    WriteFile(tree.bbs + "/OTHER.JNL", "not a journal\n");
    EXPECT_FALSE(ReadJournal(HostPath(tree.bbs + "/OTHER.JNL")));
}

// A kill after each write of a step, then the journal replayed as the next start does: the tree as
// it was (contents, modes, times, the directory's times), the kept folder gone; a second replay, as
// after a kill inside the first, changes nothing more.
TEST(RestoreJournal, ReplayAfterAKillAtEachPointPutsTheTreeBack) {
    const auto actions = StepActions();
    for (std::size_t done = 1; done <= actions.size(); ++done) {
        SCOPED_TRACE("killed after write " + std::to_string(done));
        StepTree tree;
        const TreeState before = StateOfTree(tree.bbs);
        {
            JournalFile file;
            for (std::size_t i = 0; i < done; ++i) actions[i](tree, file);
        }
        const Result<Journal> journal = ReadJournal(HostPath(tree.journal));
        ASSERT_TRUE(journal) << journal.Reason();
        const PutBackReport first = PutBack(journal.Value());
        EXPECT_EQ(first.problem, std::nullopt);
        if (!journal.Value().steps.empty()) {
            // The directory's times as the journal took them (with the journal in it already).
            struct stat st {};
            ::lstat(tree.bbs.c_str(), &st);
            const DirectoryTimes& taken = journal.Value().steps.front().times.front();
            EXPECT_EQ(st.st_mtim.tv_sec, taken.modified.tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, taken.modified.tv_nsec);
        }
        const PutBackReport again = PutBack(journal.Value());
        EXPECT_EQ(again.problem, std::nullopt);
        EXPECT_FALSE(again.anything);
        ASSERT_EQ(::unlink(tree.journal.c_str()), 0);
        // The journal's own entry is gone again; the directory's times are put back last of all.
        const struct timespec times[2] = {{1300000000, 111}, {1300000000, 222}};
        ::utimensat(AT_FDCWD, tree.bbs.c_str(), times, 0);
        EXPECT_EQ(StateOfTree(tree.bbs), before);
    }
}

// The kept files of a whole restore go with their folder; what is live stays.
TEST(RestoreJournal, AWholeRestoreRemovesOnlyTheKeptFiles) {
    StepTree tree;
    {
        JournalFile file;
        for (const auto& action : StepActions()) action(tree, file);
        ASSERT_TRUE(file.Append(WholeLine()));
    }
    const Result<Journal> journal = ReadJournal(HostPath(tree.journal));
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal.Value().whole);
    ASSERT_TRUE(RemoveKeptFolders(journal.Value()));
    EXPECT_FALSE(PathExists(tree.folder));
    EXPECT_EQ(ReadFile(tree.bbs + "/USERS.DAT"), "the users of the bac");
    EXPECT_EQ(ReadFile(tree.bbs + "/NEW/IN.DAT"), "in a directory made");
}

// A file put back gets its mode, times and (as root) its owner, whatever the restore did to the
// name in between; a link is kept as a link.
TEST(RestoreKeep, PutBackGivesModeTimesAndOwner) {
    StepTree tree;
    const std::string live = tree.bbs + "/USERS.DAT";
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(live.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::symlink("USERS.DAT", (tree.bbs + "/LINK.DAT").c_str()), 0);
    struct stat st {
    }, link{};
    ASSERT_EQ(::lstat(live.c_str(), &st), 0);
    ASSERT_EQ(::lstat((tree.bbs + "/LINK.DAT").c_str(), &link), 0);
    ASSERT_TRUE(MakeKeptFolder(HostPath(tree.folder)));
    struct stat folder {};
    ::lstat(tree.folder.c_str(), &folder);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    bool copied = true;
    ASSERT_TRUE(KeepFile(HostPath(live), HostPath(tree.folder + "/1"), copied));
    EXPECT_FALSE(copied);  // the same file system takes a link
    ASSERT_TRUE(KeepFile(HostPath(tree.bbs + "/LINK.DAT"), HostPath(tree.folder + "/2"), copied));
    // What a later restore or the sysop does to the names meanwhile.
    ::unlink(live.c_str());
    WriteFile(live, "something else");
    ::unlink((tree.bbs + "/LINK.DAT").c_str());
    WriteFile(tree.bbs + "/LINK.DAT", "a file where the link was");

    bool did = false;
    ASSERT_TRUE(PutBackFile({live, tree.folder + "/1", StateOf(st)}, did));
    ASSERT_TRUE(PutBackFile({tree.bbs + "/LINK.DAT", tree.folder + "/2", StateOf(link)}, did));
    EXPECT_TRUE(did);
    struct stat now {};
    ASSERT_EQ(::lstat(live.c_str(), &now), 0);
    EXPECT_EQ(ReadFile(live), "the users as they were");
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(now.st_mtim.tv_nsec, 222);
    EXPECT_EQ(now.st_uid, root ? 65534u : ::geteuid());
    char target[64] = {};
    ASSERT_GT(::readlink((tree.bbs + "/LINK.DAT").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "USERS.DAT");
    // A second time there is nothing to put back.
    did = false;
    ASSERT_TRUE(PutBackFile({live, tree.folder + "/1", StateOf(st)}, did));
    EXPECT_FALSE(did);
}

// A step that writes in a directory (the tape restore sets a directory's mode and times from the
// tape) records its state, and undoing it from the journal on the disk puts the state back, then the
// journal goes and its directory gets its times back; a journal that never said it was read back
// whole is never committed, and one that did loses only its kept files.
TEST(RestoreJournal, DirectoryStatesComeBackAndOnlyAWholeJournalIsCommitted) {
    StepTree tree;
    MakeDirectories(tree.bbs + "/SUB");
    ::chmod((tree.bbs + "/SUB").c_str(), 0750);
    SetTimes(tree.bbs + "/SUB", 1200000000);
    const TreeState before = StateOfTree(tree.bbs);
    JournalStep step = tree.Step();
    for (const std::string& directory : {tree.bbs, tree.bbs + "/SUB"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(directory.c_str(), &st), 0);
        step.states.push_back({directory, StateOf(st)});
    }
    {
        JournalFile file;
        ASSERT_TRUE(file.Create(HostPath(tree.journal)));
        ASSERT_TRUE(file.Append(StepLines(step) + FolderLine(tree.folder)));
        ASSERT_TRUE(MakeKeptFolder(HostPath(tree.folder)));
        bool copied = false;
        ASSERT_TRUE(KeepFile(HostPath(tree.bbs + "/USERS.DAT"), HostPath(tree.folder + "/0.0"), copied));
    }
    const Result<Journal> read = ReadJournal(HostPath(tree.journal));
    ASSERT_TRUE(read) << read.Reason();
    ASSERT_EQ(read.Value().steps.size(), 1u);
    ASSERT_EQ(read.Value().steps[0].states.size(), 2u);
    EXPECT_EQ(read.Value().steps[0].states[1].path, tree.bbs + "/SUB");
    EXPECT_EQ(read.Value().steps[0].states[1].state.mode & 07777, 0750u);

    EXPECT_FALSE(CommitJournal(HostPath(tree.journal))) << "not read back whole";
    // What the tape did: the directory's mode and times, a file replaced.
    ::chmod((tree.bbs + "/SUB").c_str(), 0700);
    SetTimes(tree.bbs + "/SUB", 1700000000);
    ::unlink((tree.bbs + "/USERS.DAT").c_str());
    WriteFile(tree.bbs + "/USERS.DAT", "from the tape");
    const PutBackReport back = UndoJournal(HostPath(tree.journal));
    EXPECT_EQ(back.problem, std::nullopt);
    EXPECT_TRUE(back.anything);
    EXPECT_EQ(StateOfTree(tree.bbs), before);

    // A whole one: the kept folder and the journal go, the live files stay, the directory's times too.
    {
        JournalFile file;
        ASSERT_TRUE(file.Create(HostPath(tree.journal)));
        ASSERT_TRUE(file.Append(StepLines(step) + FolderLine(tree.folder)));
        ASSERT_TRUE(MakeKeptFolder(HostPath(tree.folder)));
        bool copied = false;
        ASSERT_TRUE(KeepFile(HostPath(tree.bbs + "/USERS.DAT"), HostPath(tree.folder + "/0.0"), copied));
        ASSERT_TRUE(file.Append(WholeLine()));
    }
    SetTimes(tree.bbs, 1300000000);
    const TreeState whole = StateOfTree(tree.bbs);
    ASSERT_TRUE(CommitJournal(HostPath(tree.journal)));
    EXPECT_FALSE(PathExists(tree.folder));
    EXPECT_FALSE(PathExists(tree.journal));
    const TreeState after = StateOfTree(tree.bbs);
    TreeState expected = whole;
    EXPECT_EQ(expected.erase("/.KEEPSAFE.RST/0.0"), 1u);
    EXPECT_EQ(expected.erase("/.KEEPSAFE.RST"), 1u);
    expected.erase("/.KEEPSAFE.JNL");
    EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace keepsafe::test
