// Helpers of the runtime tests: the office directory of this process's copy of the
// library, and fixture writers for its configuration files and the registry hives.
#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace runtimetest {

// The folder holding this process's copy of libimgkit.so (cor::dirs::office()).
std::string officeDir();

// One INI entry; `encrypted` entries have name and value enciphered with the build's key.
struct Entry {
    std::string group;
    std::string name;
    std::string value;
    bool encrypted = true;
};
// INI text of the entries, groups in first-seen order.
std::string iniText(const std::vector<Entry>& entries);
// Writes office()/cfgs/oem.ini, product.dat.
void writeOem(const std::vector<Entry>& entries);
void writeProduct(const std::vector<Entry>& entries);

// A registry export text imported into the hives (the platform stand-in's own import).
void importRegistry(const std::string& regText);

// The suite's identity as the hosting application gives it.
void initSuite(const QString& appName = QString());

} // namespace runtimetest
