// The table of imgkit-reg's commands.
#include "tools/imgkit-reg/command.h"

namespace regcli {

namespace {

// Holds one row per command: main matches argv[1] against the names without regard to case and
// calls that row's function, and printHelp lists the rows in this order.
const Command kCommands[] = {
    {"query", "KEY [NAME | /v NAME | /ve]", runQuery},
    {"add", "KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEPARATOR] [/f]", runAdd},
    {"delete", "KEY [/v NAME | /ve] [/f]", runDelete},
    {"import", "FILE.reg", runImport},
    {"export", "KEY FILE.reg [/y]", runExport},
};

} // namespace

const Command* commands(int* count)
{
    *count = int(sizeof kCommands / sizeof kCommands[0]);
    return kCommands;
}

} // namespace regcli
