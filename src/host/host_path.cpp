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
    return HostPath(slash == 0 || slash == std::string::npos ? "/" : host_.substr(0, slash));
}

std::string HostPath::Name() const {
    const std::size_t slash = host_.rfind('/');
    return slash == std::string::npos ? host_ : host_.substr(slash + 1);
}

}  // namespace keepsafe
