// imgkit-reg export KEY FILE.reg [/y]: the key and everything below it, in the registry
// export format.
#include <cstdio>
#include <fstream>

#include "tools/imgkit-reg/command.h"

namespace regcli {

int runExport(int argc, char** argv)
{
    if (argc < 4)
        return missingArguments(argv);
    const reg::Key* root = nullptr;
    std::string path;
    if (!parseKey(argv[2], root, path))
        return fail(std::string("bad key name: ") + argv[2]);
    Options o = parseOptions(argc, argv, 4);
    if (!o.error.empty())
        return fail(o.error);
    reg::Key key;
    sys::Status s = reg::openKey(*root, path, reg::KEY_READ, key);
    if (s != reg::ERROR_SUCCESS)
        return failMissingOrCorrupt(*root, s, "the key does not exist: " + std::string(argv[2]));
    std::string text;
    s = reg::exportTree(key, text);
    if (s != reg::ERROR_SUCCESS)
        return fail(statusLine(s));
    // Written beside the target and renamed into place: no half-written file.
    const std::string target = argv[3];
    const std::string tmp = target + ".tmp-imgkit-reg";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(text.data(), std::streamsize(text.size()));
        f.close();
        if (!f) {
            std::remove(tmp.c_str());
            return fail("cannot write " + target);
        }
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        std::remove(tmp.c_str());
        return fail("cannot write " + target);
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

} // namespace regcli
