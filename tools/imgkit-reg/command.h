// The commands of imgkit-reg: each takes the whole command line (argv[1] is its name) and
// answers the exit code (0 success, 1 any error, reported as one line by fail()). A command
// either does all it says or writes nothing. Qt-free: the tool links only the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/system/errors.h"

namespace regcli {

struct Command {
    const char* name;
    const char* usage; // the words after the name, for the help text
    int (*run)(int argc, char** argv);
};

// Every command, in help order (commands.cpp).
const Command* commands(int* count);

int runQuery(int argc, char** argv);
int runAdd(int argc, char** argv);
int runDelete(int argc, char** argv);
int runImport(int argc, char** argv);
int runExport(int argc, char** argv);

// Errors and help (output.cpp). fail() prints "imgkit-reg: ERROR: <message>" on stderr and
// answers 1; usageError() adds where the help is.
int fail(const std::string& message);
int usageError(const std::string& message);
// `format` (one of tools/common/usage_words.h) with its "%s" replaced by `what`.
std::string said(const char* format, const std::string& what);
// Usage errors: an argument too many, too few arguments for the command argv[1].
int unexpectedArgument(const std::string& argument);
int missingArguments(char** argv);
void printHelp();
void printVersion();

// Key names and failures (keys.cpp).
bool equalsNoCase(const std::string& a, const char* b);
// Splits "HKLM\Software\X" into the root key and the path below it.
bool parseKey(const std::string& text, const reg::Key*& root, std::string& path);
std::string statusLine(sys::Status s);
// The error line for what a command could not find below `root`, or for a hive that does
// not parse.
int failMissingOrCorrupt(const reg::Key& root, sys::Status s, const std::string& missing);
// The error line of a write below `root` that failed: a hive that does not parse is named
// with the line of its fault.
int failWrite(const reg::Key& root, sys::Status s);
// The error line of an import of `text` that failed with `s`.
int failImport(const std::string& text, sys::Status s);

// Value types and their text (values.cpp).
struct TypeName {
    const char* name;
    uint32_t type;
};
extern const TypeName kTypes[];
extern const int kTypeCount;
std::string typeName(uint32_t t);
bool parseNumber(const std::string& s, uint64_t max, uint64_t& out);
bool parseHex(const std::string& s, std::vector<uint8_t>& out);
std::string formatData(const reg::Value& v);
void printValue(const std::string& name, const reg::Value& v);

// The options of a command (options.cpp): "/v NAME", "/ve", "/t", "/d", "/s", "/f", "/y"
// from argv[from..].
struct Options {
    bool haveName = false;
    std::string name;
    std::string type = "REG_SZ";
    bool haveData = false;
    std::string data;
    std::string separator = "\\0";
    std::vector<std::string> positional;
    std::string error;
};

Options parseOptions(int argc, char** argv, int from);

// The part every KEY command starts with: the key name, then its options.
struct KeyCommand {
    const reg::Key* root = nullptr;
    std::string path;
    Options o;
};

// Answers -1 when the key and options are good and at most `maxPositional` words stand beside
// the options, or the exit code of the error it has reported (the first word too many).
int parseKeyCommand(int argc, char** argv, KeyCommand& c, size_t maxPositional);

} // namespace regcli
