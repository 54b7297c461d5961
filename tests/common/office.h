// Helpers of the suites that run on a copy of libimgkit.so in a fresh office directory
// (main_office.cpp; tests/runtime and its families): the office directory of this
// process's copy of the library, fixture writers for its configuration files and the
// registry hives, and imgkit-cor run on that copy.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

// One run of imgkit-cor; code -1 when it did not end within a minute or did not exit.
struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};
// Runs imgkit-cor with `args`; the tool inherits LD_LIBRARY_PATH, so its office directory
// is this process's.
ToolRun corTool(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace runtimetest
