// A throw-away machine for a benchmark program: a new directory below /tmp named
// prefix-XXXXXX, with HOME, the XDG_* folders and IMGKIT_SYSTEM_ROOT pointing into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchutil {

// Creates the directory, sets the environment and answers the directory.
inline std::string setUpMachine(const std::string& prefix)
{
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    const std::string root = mkdtemp(tmpl.data());
    const std::string home = root + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("IMGKIT_SYSTEM_ROOT", (root + "/system").c_str(), 1);
    unsetenv("IMGKIT_PACKAGE_FAMILY");
    return root;
}

} // namespace benchutil
