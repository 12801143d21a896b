#include "host/host_path.h"

#include <utility>

namespace keepsafe {

HostPath::HostPath(std::string host, std::string shown) : host_(std::move(host)), shown_(std::move(shown)) {}

HostPath HostPath::Child(std::string_view name) const {
    std::string host = (host_ == "/" ? std::string() : host_) + "/";
    host.append(name.data(), name.size());
    if (shown_.empty())
        return HostPath(std::move(host));
    // A DOS name goes on with a backslash, a Linux one with a slash, and neither is doubled.
    std::string shown = shown_;
    const char last = shown.back();
    if (last != '\\' && last != '/' && last != ':')
        shown += shown.find('\\') != std::string::npos || shown.find(':') != std::string::npos ? '\\' : '/';
    shown.append(name.data(), name.size());
    return HostPath(std::move(host), std::move(shown));
}

HostPath HostPath::Parent() const {
    const std::size_t slash = host_.rfind('/');
    const std::string parent = slash == 0 || slash == std::string::npos ? "/" : host_.substr(0, slash);
    // The name it was given loses its last component too: "C:\RG\MAIN.KSA" -> "C:\RG".
    std::string shown = shown_;
    while (!shown.empty() && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
    const std::size_t cut = shown.find_last_of("\\/:");
    if (cut == std::string::npos)
        return HostPath(parent);
    // A drive's own root keeps its separator ("C:\\BACKUP" -> "C:\\"), as does the Linux root.
    const bool root = shown[cut] == ':' || cut == 0 || shown[cut - 1] == ':';
    shown.erase(root ? cut + 1 : cut);
    return HostPath(parent, shown);
}

std::string HostPath::Name() const {
    const std::size_t slash = host_.rfind('/');
    return slash == std::string::npos ? host_ : host_.substr(slash + 1);
}

}  // namespace keepsafe
