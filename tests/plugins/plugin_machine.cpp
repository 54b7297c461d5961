/*
 * Lays out an add-on folder, a launcher and its log on disk, so that plugin code runs against
 * files the test controls. The constructor names the log in the environment, which must happen
 * before a launcher starts; launches() later reads that log back. The add-on's answers are small
 * text files beside photo.dll, so they can change while the library stays loaded.
 */
#include "tests/plugins/plugin_machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "tests/common/fresh_machine.h"

namespace plugintest {

PluginMachine::PluginMachine()
{
    setenv("VIEWHOST_LOG", launcherLog().c_str(), 1);
}

void PluginMachine::copy(const std::string& file, const std::string& target)
{
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing);
}

void PluginMachine::fakeAddon(const std::string& codecPath, const std::string& version) const
{
    copy(FAKE_PHOTO_DLL, photoDll());
    answer(codecPath, version);
}

void PluginMachine::answer(const std::string& codecPath, const std::string& version) const
{
    std::error_code ec;
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"codec-path", codecPath},
                                     {"codec-version", version}}) {
        // No file means a null answer, so empty text removes it; the error code keeps a failed
        // removal from throwing.
        if (text.empty())
            std::filesystem::remove(addonDir() + "/" + name, ec);
        else
            ASSERT_TRUE(testenv::writeFile(addonDir() + "/" + name, text));
    }
}

void PluginMachine::referenceAddon() const
{
    copy(PHOTO_DLL, photoDll());
    copy(HEIFCODEC_DLL, addonDir() + "/heifcodec.dll");
}

void PluginMachine::launcher(const std::string& standIn) const
{
    copy(standIn, office() + "/viewhost.exe");
}

std::vector<std::vector<std::string>> PluginMachine::launches() const
{
    std::vector<std::vector<std::string>> out;
    std::ifstream log(launcherLog());
    std::string line;
    while (std::getline(log, line)) {
        std::vector<std::string> args;
        std::stringstream s(line);
        std::string a;
        // Arguments are split at tabs, so an empty last argument would be lost.
        while (std::getline(s, a, '\t'))
            args.push_back(a);
        out.push_back(args);
    }
    return out;
}

} // namespace plugintest
