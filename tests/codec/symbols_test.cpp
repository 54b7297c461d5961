// The exported names of libimgkit.so, read from its dynamic symbol table.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> definedDynamicSymbols(const std::string& library)
{
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        const auto space = s.rfind(' ');
        if (space != std::string::npos)
            names.insert(s.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

} // namespace

TEST(Symbols, ImgkitExportsTheCodecEntryPointsUnmangled)
{
    const auto names = definedDynamicSymbols(IMGKIT_LIBRARY_PATH);
    ASSERT_FALSE(names.empty()) << "nm found no symbols in " << IMGKIT_LIBRARY_PATH;
    const std::set<std::string> unmangled = {"CreatePhotoCodec", "ReleasePhotoCodec", "EntryPoint",
                                             "GdiplusStartup", "GdiplusShutdown"};
    for (const std::string& name : unmangled)
        EXPECT_EQ(names.count(name), 1u) << name;
    // Everything else that is exported belongs to the runtime library's cor families.
    for (const std::string& n : names) {
        if (unmangled.count(n))
            continue;
        // Symbols the linker itself defines in every shared object.
        if (n == "_edata" || n == "_end" || n == "__bss_start" || n == "_init" || n == "_fini")
            continue;
        if (n.rfind("_ZN3cor", 0) == 0 || n.rfind("_ZNK3cor", 0) == 0)
            continue;
        ADD_FAILURE() << "unexpected export: " << n;
    }
}
