// Environment lookups, read afresh at every call, and %NAME% expansion.
#include "platform/system/environment.h"

#include <cstdlib>
#include <pwd.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system/unicode.h"

namespace sys {

// Copies the value out of the environment block, so the result stays good if the variable is
// changed later. A null `set` is allowed.
std::string getEnv(const char* name, bool* set)
{
    const char* v = std::getenv(name);
    if (set)
        *set = v != nullptr;
    return v ? std::string(v) : std::string();
}

std::string systemRoot()
{
    std::string root = getEnv("IMGKIT_SYSTEM_ROOT");
    // "/srv/img//" becomes "/srv/img" and "/" becomes "", so appending "/var/lib" never doubles
    // the slash.
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

std::string homeDirectory()
{
    bool set = false;
    std::string home = getEnv("HOME", &set);
    // A HOME that is set but empty counts as unset and falls through to the password database.
    if (set && !home.empty())
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    // getpwuid_r answers 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into `buf`; the return copies it before the buffer goes.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir)
        return pw.pw_dir;
    return "/";
}

std::string userHomeDirectory(uint32_t uid)
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(uid_t(uid), &pw, buf.data(), buf.size(), &result) != 0 || !result || !pw.pw_dir
        || !*pw.pw_dir)
        return std::string();
    std::string home = pw.pw_dir;
    // The length test keeps a home of "/" whole; stripped to "", it would read as no entry.
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

namespace {
// `fallback` must begin with '/', since it is appended to a home stripped of its trailing slashes.
std::string xdg(const char* var, const char* fallback)
{
    std::string v = getEnv(var);
    // The XDG rules: a relative path in the variable is ignored.
    if (!v.empty() && v[0] == '/')
        return v;
    // A home of "/" gives "/.local/share", not "//.local/share".
    std::string home = homeDirectory();
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + fallback;
}

// Stand-ins for Windows variables that have no Linux counterpart.
bool fallbackVariable(const std::string& name, std::string& value)
{
    // Folds ASCII letters only, whatever the locale, so %Temp% matches TEMP here, although getEnv
    // compares names exactly.
    std::string upper;
    for (char c : name)
        upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    const std::string sys = systemRoot();
    if (upper == "USERPROFILE")
        value = homeDirectory();
    else if (upper == "APPDATA")
        value = xdgDataHome();
    else if (upper == "LOCALAPPDATA")
        value = xdgStateHome();
    else if (upper == "PROGRAMDATA" || upper == "ALLUSERSPROFILE")
        value = sys + "/var/lib";
    else if (upper == "PROGRAMFILES")
        value = sys + "/opt";
    else if (upper == "COMMONPROGRAMFILES")
        value = sys + "/opt/common";
    else if (upper == "SYSTEMROOT" || upper == "WINDIR")
        value = sys.empty() ? "/" : sys;
    else if (upper == "TEMP" || upper == "TMP") {
        value = getEnv("TMPDIR");
        if (value.empty())
            value = "/tmp";
    } else
        return false;
    return true;
}
} // namespace

std::string xdgConfigHome() { return xdg("XDG_CONFIG_HOME", "/.config"); }
std::string xdgDataHome() { return xdg("XDG_DATA_HOME", "/.local/share"); }
std::string xdgStateHome() { return xdg("XDG_STATE_HOME", "/.local/state"); }
std::string xdgCacheHome() { return xdg("XDG_CACHE_HOME", "/.cache"); }

// Makes one pass, and inserted values are not scanned again. With HOME=/home/u, "%HOME%/a%b"
// yields "/home/u", then "/a", and the unpaired "%b" is copied as it stands.
std::string expandEnvironmentStrings(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('%', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        const std::string name(text.substr(open + 1, close - open - 1));
        bool set = false;
        std::string value;
        // "%%" gives an empty name, which is never looked up: "%%HOME%" keeps one '%' and then
        // expands HOME.
        if (!name.empty()) {
            value = getEnv(name.c_str(), &set);
            if (!set)
                set = fallbackVariable(name, value);
        }
        if (set) {
            out += value;
            i = close + 1;
        } else {
            // Unknown: keep the first '%' and rescan from the second, as Windows does.
            out.append(text.substr(open, close - open));
            // `close` lies beyond `open`, so the loop still advances, and this '%' may open the
            // next name.
            i = close;
        }
    }
    return out;
}

std::wstring expandEnvironmentStrings(std::wstring_view text)
{
    return utf8ToWide(expandEnvironmentStrings(wideToUtf8(text)));
}

} // namespace sys

namespace sys {

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread. The call fails if the kernel's mask is larger than `set`,
    // and then the hardware count below is used.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return unsigned(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when the count is unknown.
    return n > 0 ? n : 1;
}

} // namespace sys
