// imgkit-reg import FILE.reg: the whole file or nothing.
#include <cstdio>

#include "platform/registry/hivefile.h"
#include "platform/system/files.h"
#include "tools/imgkit-reg/command.h"

namespace regcli {

// Reads the file into memory, hands the whole text to reg::importText in one call and turns the
// status into one error line or the success line.
int runImport(int argc, char** argv)
{
    if (argc < 3)
        return missingArguments(argv);
    if (argc > 3)
        return unexpectedArgument(argv[3]);
    std::string text;
    if (!sys::readWholeFile(argv[2], text))
        return fail(std::string("cannot read ") + argv[2]);
    int line = 0;
    const sys::Status s = reg::importText(text, &line);
    if (s == reg::ERROR_INVALID_DATA) {
        // The import yields a status and a line number but no wording, so the text is parsed again
        // to get the reason for "FILE:LINE: reason".
        const reg::hivefile::ParseOutput p = reg::hivefile::parse(text, true);
        return fail(std::string(argv[2]) + ":" + std::to_string(line) + ": " + reg::hivefile::resultText(p.result) +
                    "; nothing was imported");
    }
    if (s != reg::ERROR_SUCCESS)
        return failImport(text, s);
    std::printf("The operation completed successfully.\n");
    return 0;
}

} // namespace regcli
