#include "settings/night_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "dos/kernel/dos_failure.h"

namespace keepsafe {

namespace {

// A whole number from 1 to most, written in decimal digits and nothing else; none when not.
std::optional<unsigned long> WholeNumber(const std::string& text, unsigned long most) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value < 1 || value > most)
        return std::nullopt;
    return value;
}

// The path of a remote name after its remote ("b2:bbs/nightly" -> "bbs/nightly"; ":local:/srv/x"
// and ":sftp,host=h:x" -> the part after the remote's own colon).
std::string RemotePath(const std::string& name) {
    const std::size_t colon = name.find(':', name[0] == ':' ? 1 : 0);
    return colon == std::string::npos ? "" : name.substr(colon + 1);
}

}  // namespace

bool IsRemoteName(const std::string& name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 1 || name.find('\\') != std::string::npos)
        return false;
    // Nor does it begin with a dash or a blank (rclone's rule too): rclone would read "-x:" as an
    // option of its own.
    if (name[0] == '-' || name[0] == ' ')
        return false;
    // A remote's name is made of these (rclone's own rule); a Linux path ("/mnt/a:b") is none.
    return std::all_of(name.begin(), name.begin() + static_cast<long>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' ||
               c == '+' || c == '@' || c == ' ';
    });
}

NightSettings ReadNightSettings(const DosServices& dos) {
    NightSettings settings;
    bool isSet = false;
    const std::string keep = dos.EnvironmentValue("KEEPSAFE_KEEP", &isSet);
    if (isSet) {
        const std::optional<unsigned long> value = WholeNumber(keep, NightSettings::MostKept);
        if (!value)
            throw DosFailure(FailureText(
                "Invalid setting", "KEEPSAFE_KEEP=" + keep,
                "the nights to keep, a whole number from 1 to " + std::to_string(NightSettings::MostKept)));
        settings.keep = static_cast<unsigned>(*value);
    }
    const std::string jobs = dos.EnvironmentValue("KEEPSAFE_JOBS", &isSet);
    if (isSet) {
        const std::optional<unsigned long> value = WholeNumber(jobs, NightSettings::MostJobs);
        if (!value)
            throw DosFailure(FailureText("Invalid setting", "KEEPSAFE_JOBS=" + jobs,
                                         "the archivers to run at once, a whole number from 1 to " +
                                             std::to_string(NightSettings::MostJobs)));
        settings.jobs = static_cast<unsigned>(*value);
    }
    settings.offsite = dos.EnvironmentValue("KEEPSAFE_OFFSITE");
    if (!settings.offsite.empty() && !IsRemoteName(settings.offsite))
        throw DosFailure(FailureText("Invalid setting", "KEEPSAFE_OFFSITE=" + settings.offsite,
                                     "an rclone remote and path, REMOTE:PATH"));
    // A remote alone is its top (for :local:, the directory KeepSafe runs in, the BBS main
    // directory): the nights are to have a folder of their own.
    if (!settings.offsite.empty() &&
        RemotePath(settings.offsite).find_first_not_of("/. ") == std::string::npos)
        throw DosFailure(FailureText("Invalid setting", "KEEPSAFE_OFFSITE=" + settings.offsite,
                                     "a remote without a path is its top (for :local:, the directory "
                                     "KeepSafe runs in): name a folder, REMOTE:PATH"));
    const std::string timeout = dos.EnvironmentValue("KEEPSAFE_OFFSITE_TIMEOUT", &isSet);
    if (isSet) {
        const std::optional<unsigned long> value = WholeNumber(timeout, 7 * 24 * 60);
        if (!value)
            throw DosFailure(
                FailureText("Invalid setting", "KEEPSAFE_OFFSITE_TIMEOUT=" + timeout,
                            "the minutes the off-site copy may take, a whole number from 1 to 10080"));
        settings.offsiteSeconds = static_cast<double>(*value) * 60;
    }
    return settings;
}

}  // namespace keepsafe
