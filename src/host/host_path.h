#pragma once
// A path on the host's file system, resolved once from what the sysop wrote, and carried as its
// own type from then on: a DOS name can never stand where a host path belongs, and the spelling
// the sysop gave is kept beside it for the messages that name the file.
#include <string>
#include <string_view>

namespace keepsafe {

class HostPath {
  public:
    HostPath() = default;
    // host: an absolute host path ("/srv/bbs/RG/MSGS"); shown: the name it came from
    // ("C:\RG\MSGS"), or nothing when it came from the host itself.
    explicit HostPath(std::string host, std::string shown = {});

    const std::string& Str() const { return host_; }
    const char* CStr() const { return host_.c_str(); }
    bool Empty() const { return host_.empty(); }
    // The name the sysop gave, for messages; the host path when there was none.
    const std::string& Shown() const { return shown_.empty() ? host_ : shown_; }

    // A name inside this directory: "/a/b" + "c" is "/a/b/c", and "C:\RG" + "c" shows as "C:\RG\c".
    HostPath Child(std::string_view name) const;
    // The directory it stands in ("/a/b/c" -> "/a/b", "/c" -> "/"), shown as the name it was given
    // less its last component ("C:\RG\MAIN.KSA" -> "C:\RG").
    HostPath Parent() const;
    // The last component ("/a/b/c" -> "c"; "/" -> "").
    std::string Name() const;

    friend bool operator==(const HostPath& a, const HostPath& b) { return a.host_ == b.host_; }
    friend bool operator!=(const HostPath& a, const HostPath& b) { return !(a == b); }

  private:
    std::string host_;
    std::string shown_;
};

}  // namespace keepsafe
