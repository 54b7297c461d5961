// The table of imgkit-cor's subcommands.
#include "tools/imgkit-cor/command.h"

namespace corcli {

namespace {

// Each row fills name, usage and run by position, and its handler must be declared in command.h;
// row order is the help order.
const Command kCommands[] = {
    {"dirs", "", runDirs},
    {"config", "get KEY [--sources N] | set (--encrypted|--plain) (oem|product|FILE) GROUP NAME VALUE",
     runConfig},
    {"settings", "get (--user|--machine) PATH NAME | common (--user|--machine) NAME", runSettings},
    {"product", "", runProduct},
    {"params", "get NAME", runParams},
    {"abtest", "plan NAME", runAbtest},
    {"consent", "(get|set on|set off) TYPE", runConsent},
    {"locale", "lcid NAME | name ID", runLocale},
    {"lang", "installed | ui | user", runLang},
    {"date", "SECONDS (ShortDateTime|LongDate|ShortDate|ShortTime|LongTime|YearMonth|Time24)", runDate},
    {"cache", "set --id N KEY VALUE [KEY VALUE ...] | get --id N KEY | list --id N", runCache},
    {"plugin", "path NAME | path3 NAME | list | has NAME", runPlugin},
};

} // namespace

// The count is computed from the array's size, 12 for these rows, so a new row needs no change
// here; `count` is written unchecked and must not be null.
const Command* commands(int* count)
{
    *count = int(sizeof kCommands / sizeof kCommands[0]);
    // The table has static storage and no end marker, so callers must stop at `count`.
    return kCommands;
}

} // namespace corcli
