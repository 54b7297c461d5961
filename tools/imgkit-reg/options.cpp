// The reg-style options of imgkit-reg's commands and the key every KEY command starts with.
#include "tools/common/usage_words.h"
#include "tools/imgkit-reg/command.h"

namespace regcli {

// Turns the words after the key into an Options record and, for commands that go through
// parseKeyCommand, checks the key, the options and the leftover words in that order. parseOptions
// prints nothing: it stops at the first error and leaves it in Options::error, which the caller
// must test before using the other fields.
Options parseOptions(int argc, char** argv, int from)
{
    namespace words = imgkit_tools::words;
    Options o;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& dst) {
            if (i + 1 >= argc) {
                o.error = said(words::kMissingValue, a);
                return;
            }
            // Steps over the value as well, so a value that looks like an option is taken as it
            // is: in "/d /f" the data is "/f".
            dst = argv[++i];
        };
        if (equalsNoCase(a, "/v")) {
            o.haveName = true;
            next(o.name);
        } else if (equalsNoCase(a, "/ve")) {
            o.haveName = true;
            // The empty name is the key's default value; of several /v and /ve the last one wins.
            o.name.clear();
        } else if (equalsNoCase(a, "/t")) {
            next(o.type);
        } else if (equalsNoCase(a, "/d")) {
            o.haveData = true;
            next(o.data);
        } else if (equalsNoCase(a, "/s")) {
            next(o.separator);
        } else if (equalsNoCase(a, "/f") || equalsNoCase(a, "/y")) {
            // No questions are asked, so forcing changes nothing.
        } else if (a.size() > 1 && a.size() <= 3 && a[0] == '/' && a.find('/', 1) == std::string::npos) {
            // Only words of two or three characters get here, so "/q" is refused while "/usr"
            // stays positional.
            o.error = said(words::kUnknownOption, a);
        } else {
            o.positional.push_back(a);
        }
        if (!o.error.empty())
            break;
    }
    return o;
}

int parseKeyCommand(int argc, char** argv, KeyCommand& c, size_t maxPositional)
{
    if (argc < 3)
        return missingArguments(argv);
    if (!parseKey(argv[2], c.root, c.path))
        return fail(std::string("bad key name: ") + argv[2]);
    c.o = parseOptions(argc, argv, 3);
    if (!c.o.error.empty())
        return usageError(c.o.error);
    if (c.o.positional.size() > maxPositional)
        return unexpectedArgument(c.o.positional[maxPositional]);
    return -1;
}

} // namespace regcli
