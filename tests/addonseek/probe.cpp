// Prints what the exported lookup answers for argv[1] (default "photo.dll"), as UTF-8.
#include <cstdio>
#include <string>

#include "addonseek/addonseek.h"

int main(int argc, char** argv)
{
    std::u16string arg = u"photo.dll";
    if (argc > 1) {
        arg.clear();
        for (const char* p = argv[1]; *p; ++p)
            arg += char16_t(static_cast<unsigned char>(*p));
    }
    const std::u16string result = getPhotoPluginDllPath(arg);
    std::string out;
    for (char16_t c : result)
        out += c < 0x80 ? char(c) : '?';
    std::printf("%s\n", out.c_str());
    return 0;
}
