// The plugin list is read once per list read: the bytes whose signature is checked are
// the bytes that are deciphered and parsed. Every open() of this executable goes through
// __wrap_open (linked with --wrap=open); right after plugin.plg has been opened, the file
// on disk is replaced by an unsigned list naming another version. A reader that opened
// the file a second time to decipher it would take that version.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "addonseek/DiscoveryState.h"
#include "addonseek/PluginLookup.h"
#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/WideText.h"
#include "tests/addonseek/addon_machine.h"
#include "tests/common/fresh_machine.h"

namespace {
int g_listOpens = 0;
std::string g_listPath;
std::string g_swapFrom; // renamed over the list after its first open
} // namespace

extern "C" int __real_open(const char* path, int flags, ...);

extern "C" int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    const int fd = __real_open(path, flags, mode);
    if (fd >= 0 && !g_listPath.empty() && g_listPath == path) {
        ++g_listOpens;
        if (!g_swapFrom.empty()) {
            std::rename(g_swapFrom.c_str(), g_listPath.c_str());
            g_swapFrom.clear();
        }
    }
    return fd;
}

TEST(ListReadOnce, SwappingTheFileAfterItIsOpenedChangesNothing)
{
    ADDONTEST_NEEDS_SIGNING_KEY();
    addonseek::resetDiscoveryState();
    addontest::AddonMachine m;
    m.writeList({addontest::entry("2.0")});
    m.install("2.0");
    m.install("6.6");

    // The replacement: an enciphered list for version 6.6 with a trailer that signs nothing.
    std::string body;
    ASSERT_TRUE(addonseek::encipherRegistryBody(addonseek::listKeyText(),
                                                "<plugins>" + addontest::entry("6.6") + "</plugins>", body));
    const std::string swap = m.listFile() + ".new";
    ASSERT_TRUE(testenv::writeFile(swap, body + std::string(128, '0')));

    g_listPath = m.listFile();
    g_swapFrom = swap;
    const std::wstring answer = addonseek::lookupPluginDirectory(L"photo", L"photo.dll", true);
    g_listPath.clear();

    EXPECT_EQ(addonseek::toUtf8(answer), m.pool() + "/photo_2.0");
    EXPECT_EQ(g_listOpens, 1) << "one read of the list for the primary search";
    EXPECT_TRUE(g_swapFrom.empty()) << "the swap happened";
}
