#include "dos/programs/unzip_landing.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <functional>
#include <map>

#include "archive/zip_directory.h"
#include "host/case_free_names.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

// Each member of the archive's directory as it is read; whether it was read to its end.
bool ForEachMember(const HostPath& archive, const std::function<void(ZipEntry&&)>& each) {
    ArchiveFile file(archive);
    return file.IsOpen() && ForEachZipEntry(file, each).Ok();
}

}  // namespace

UnzipLook LookAtMembers(const HostPath& archive, const HostPath& target) {
    UnzipLook look;
    CaseFreeNames there(target);
    look.read = ForEachMember(archive, [&](ZipEntry&& entry) {
        if (entry.IsSymbolicLink() && look.firstLink.empty())
            look.firstLink = entry.name;
        // A name with a directory part is none the case-free landing takes.
        if (entry.IsDirectory() || entry.name.empty() || entry.name.find('/') != std::string::npos)
            return;
        // The directory's names first: only a member that matches one but for case is looked at.
        const std::optional<std::string> match = there.Find(entry.name);
        if (match && *match != entry.name && !PathExists(target.Child(entry.name)))
            look.caseFree.emplace_back(std::move(entry.name), *match);
    });
    return look;
}

CaseFreeTargets::CaseFreeTargets(const HostPath& target, const HostPath& archive, const UnzipLook& look)
    : target_(target) {
    if (!look.read || look.caseFree.empty())
        return;
    // A file that is itself a member's own name stays that member's; one that several members
    // match is taken by none.
    std::map<std::string, int> claims;
    for (const auto& entry : look.caseFree) ++claims[entry.second];
    const bool read = ForEachMember(archive, [&claims](ZipEntry&& entry) {
        const auto claimed = entry.IsDirectory() ? claims.end() : claims.find(entry.name);
        if (claimed != claims.end())
            claimed->second = 0;
    });
    if (!read)
        return;
    for (const auto& [member, own] : look.caseFree) {
        const HostPath from = target.Child(own);
        if (claims[own] != 1 || !IsPlainFile(from))
            continue;
        if (::renameat2(AT_FDCWD, from.CStr(), AT_FDCWD, target.Child(member).CStr(), RENAME_NOREPLACE) == 0)
            renamed_.emplace_back(member, own);
    }
}

CaseFreeTargets::~CaseFreeTargets() {
    for (const auto& [member, own] : renamed_) {
        const HostPath now = target_.Child(member);
        if (PathExists(now))
            ::renameat2(AT_FDCWD, now.CStr(), AT_FDCWD, target_.Child(own).CStr(), RENAME_NOREPLACE);
    }
}

std::optional<std::string> MemberNotLanded(const HostPath& target, const HostPath& archive) {
    CaseFreeNames there(target);
    std::optional<std::string> missing;
    ForEachMember(archive, [&](ZipEntry&& entry) {
        if (missing || entry.IsDirectory() || entry.name.empty())
            return;
        if (!PathExists(target.Child(entry.name)) && !there.Find(entry.name))
            missing = std::move(entry.name);
    });
    return missing;
}

}  // namespace keepsafe
