#pragma once
// Why a tape may not be restored into a tree: what is wrong, and the words of the refusal
// ("it holds a FIFO, \"RG/PIPE\"").
#include <string>

namespace keepsafe {

enum class TapeProblemKind {
    DeviceNode,
    Fifo,
    Socket,
    NoFileDirectoryOrLink,  // a volume label, a sparse or contiguous file, a type no tar makes
    NameLeadingOff,         // absolute, or up through ".."
    HardLinkLeadingOff,
    SymbolicLinkLeadingOff,  // as the kernel will resolve it, through the tape's links and the tree's
    LinkOverTheTree,         // a symbolic link to stand where the tree has a file or a directory
    HardLinkToSymbolicLink,
    ThroughALiveLink,  // a name whose way passes a symbolic link standing in the tree, not one of the six
    NestsTheTree,      // the tape's first directory is the destination's own name
    NoRoom,            // the members need more than the destination's file system has free
};

struct TapeProblem {
    TapeProblemKind kind;
    std::string words;
};

// A name of the tape as the words of a refusal give it: in double quotes.
inline std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace keepsafe
