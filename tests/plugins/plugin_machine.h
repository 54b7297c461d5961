// A fresh machine with an installed suite for the plugin tests: the default add-on folder
// (<office>/addons/photo, what the lookup answers when no list names the add-on), a viewer
// launcher stand-in and its log.
#pragma once

#include <string>
#include <vector>

#include "tests/addonseek/addon_machine.h"

namespace plugintest {

struct PluginMachine : addontest::AddonMachine {
    PluginMachine();

    std::string addonDir() const { return defaultAnswer(); }
    std::string photoDll() const { return addonDir() + "/photo.dll"; }
    std::string launcherLog() const { return installRoot + "/viewhost.log"; }

    // Copies `file` to `target` (directories made).
    static void copy(const std::string& file, const std::string& target);
    // The stand-in photo.dll in the add-on folder, answering `codecPath` and `version`
    // (an empty text: that entry answers null).
    void fakeAddon(const std::string& codecPath, const std::string& version) const;
    void answer(const std::string& codecPath, const std::string& version) const;
    // The reference add-on (photo.dll and heifcodec.dll) in the add-on folder.
    void referenceAddon() const;
    // <office>/viewhost.exe: a copy of the given stand-in.
    void launcher(const std::string& standIn) const;
    // One entry per start of the launcher: its arguments.
    std::vector<std::vector<std::string>> launches() const;
};

} // namespace plugintest
