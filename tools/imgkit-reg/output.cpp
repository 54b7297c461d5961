// What imgkit-reg says: its one-line errors, its help and its version.
#include <cstdio>

#include "tools/common/usage_words.h"
#include "tools/imgkit-reg/command.h"

namespace regcli {

namespace words = imgkit_tools::words;

namespace {

// Prints the tool's errors on stderr and its help and version on stdout. The error helpers all end
// in fail, whose 1 travels back through the command as the exit code: unexpectedArgument and
// missingArguments fill a shared phrase through said, then usageError appends the hint about the
// help.
const char kName[] = "imgkit-reg";

} // namespace

int fail(const std::string& message)
{
    std::fprintf(stderr, "%s: ERROR: %s\n", kName, message.c_str());
    return 1;
}

int usageError(const std::string& message)
{
    // A full stop is added only when the message lacks one, so "Bad x" and "Bad x." both continue
    // as "Bad x. " before the hint.
    const bool stop = !message.empty() && message.back() == '.';
    return fail(message + (stop ? " " : ". ") + said(words::kTryHelp, kName));
}

std::string said(const char* format, const std::string& what)
{
    std::string text(format);
    const size_t at = text.find("%s");
    // Only the first "%s" is replaced, and a format without one comes back unchanged. The text is
    // inserted literally, so a percent sign in a user's argument is not read as a conversion.
    return at == std::string::npos ? text : text.replace(at, 2, what);
}

int unexpectedArgument(const std::string& argument)
{
    return usageError(said(words::kUnexpectedArgument, argument));
}

int missingArguments(char** argv)
{
    // Reads argv[1], so it may be called only once a command name is known to be there; main
    // checks that before it runs a command.
    return usageError(said(words::kMissingArguments, argv[1]));
}

void printHelp()
{
    // The shared usage text is itself the printf format here, so its conversions must fit the
    // single string argument.
    std::printf(words::kUsage, kName);
    std::printf(" COMMAND ...\n"
                "Queries and changes the registry hive files of this machine.\n\n");
    std::printf("%s\n", words::kOptions);
    std::printf("  -h, --help, /?  %s\n", words::kHelpOption);
    std::printf("  --version       %s\n\n", words::kVersionOption);
    std::printf("Commands:\n");
    int count = 0;
    const Command* cmds = commands(&count);
    for (int i = 0; i < count; ++i)
        std::printf("  %s %s %s\n", kName, cmds[i].name, cmds[i].usage);
    std::printf("\n"
                "KEY is HKCU or HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE, then \"\\\" and the path,\n"
                "for example \"HKLM\\Software\\Tavrin\\Office\\6.0\\Common\".\n"
                "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ (items split at SEPARATOR,\n"
                "by default \"\\0\"), REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD (decimal or 0x\n"
                "hexadecimal), REG_BINARY or REG_NONE (hexadecimal digits).\n"
                "\"delete KEY\" removes the key with everything below it. A command either does all it\n"
                "says or writes nothing; an error is one line on stderr and exit code 1. A hive file\n"
                "that does not parse is never overwritten: it is named with the line of its fault.\n");
}

void printVersion()
{
    std::printf("%s %s\n", kName, IMGKIT_TOOL_VERSION);
}

} // namespace regcli
