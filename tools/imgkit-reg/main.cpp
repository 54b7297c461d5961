// imgkit-reg: the administrator's command for the registry hives of this platform.
//
//   imgkit-reg query  KEY [NAME | /v NAME | /ve]
//   imgkit-reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEPARATOR] [/f]
//   imgkit-reg delete KEY [/v NAME | /ve] [/f]
//   imgkit-reg import FILE.reg
//   imgkit-reg export KEY FILE.reg [/y]
//   imgkit-reg --help | -h | /?      imgkit-reg --version
//
// KEY is HKCU or HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE, then "\" and the path, e.g.
// "HKLM\Software\Tavrin\Office\6.0\Common". TYPE is REG_SZ (default), REG_EXPAND_SZ,
// REG_MULTI_SZ (items split at SEPARATOR, default "\0"), REG_DWORD, REG_DWORD_BIG_ENDIAN,
// REG_QWORD (decimal or 0x hexadecimal), REG_BINARY, REG_NONE (hexadecimal digits).
// "delete KEY" removes the key with everything below it. Errors print one line
// "imgkit-reg: ERROR: ..." and exit with 1; a command either does all it says or writes
// nothing. On a hive file that does not parse, what cannot be found or written is reported
// as "the hive is corrupt: FILE:LINE", never as missing. A command is one source file and
// one row of commands.cpp.
#include <string>

#include "tools/common/usage_words.h"
#include "tools/imgkit-reg/command.h"

int main(int argc, char** argv)
{
    namespace words = imgkit_tools::words;
    if (argc < 2)
        return regcli::usageError(words::kNoCommand);
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "/?") {
        regcli::printHelp();
        return 0;
    }
    if (cmd == "--version") {
        regcli::printVersion();
        return 0;
    }
    int count = 0;
    const regcli::Command* cmds = regcli::commands(&count);
    for (int i = 0; i < count; ++i)
        if (regcli::equalsNoCase(cmd, cmds[i].name))
            return cmds[i].run(argc, argv);
    if (cmd.size() > 1 && (cmd[0] == '-' || cmd[0] == '/'))
        return regcli::usageError(regcli::said(words::kUnknownOption, cmd));
    return regcli::usageError(regcli::said(words::kUnknownCommand, cmd));
}
