// imgkit-cor cache: set, get and list through the tool, as separate processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "platform/sync/semaphore.h"
#include "tests/common/fresh_machine.h"

namespace {

struct Result {
    // The tests below expect only the codes 0 to 3, so a code left at -1 cannot pass for one of
    // them.
    int code = -1;
    std::string out;
};

Result tool(const std::string& args)
{
    Result r;
    // Standard error is dropped because the tests compare the output whole.
    r.out = testenv::runCommand(std::string(IMGKIT_COR_TOOL) + " " + args + " 2>/dev/null", &r.code);
    return r;
}

} // namespace

TEST(CacheTool, SetGetAndListAcrossProcesses)
{
    EXPECT_EQ(tool("cache set --id 77 zeta 'last one' alpha 1").code, 0);
    // This second process replaces alpha and must keep zeta from the first; the list below comes
    // out in key order, not in the order of the sets.
    EXPECT_EQ(tool("cache set --id 77 mid 'x=y' alpha 2").code, 0);
    const Result got = tool("cache get --id 77 alpha");
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.out, "2\n");
    EXPECT_EQ(tool("cache get --id 77 nothing").code, 1);
    EXPECT_EQ(tool("cache get --id 78 alpha").code, 1) << "another id is another cache";
    const Result list = tool("cache list --id 77");
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "alpha=2\nmid=x=y\nzeta=last one\n");

    // Usage errors.
    for (const char* bad : {"cache set --id 77 odd", "cache get --id -1 alpha", "cache get --id 1x alpha",
                            "cache list", "cache list --id 77 more", "cache drop --id 77"})
        EXPECT_EQ(tool(bad).code, 2) << bad;
}

TEST(CacheTool, SetFailsWhenTheFlushCannotWrite)
{
    // Another process holds the write semaphore for longer than the final flush waits.
    std::string cacheDir;
    for (const std::string& line : {tool("dirs").out}) {
        const auto at = line.find("\ncache: ");
        ASSERT_NE(at, std::string::npos);
        // The marker with its line break is 8 characters long, so the path starts at at + 8 and
        // ends before the next line break.
        cacheDir = line.substr(at + 8, line.find('\n', at + 1) - at - 8);
    }
    ipc::Semaphore w;
    // The one unit of this semaphore, named after the index path, shuts out writers of cache 79
    // only.
    ASSERT_EQ(ipc::Semaphore::create("KCacheEngineWriteSem " + cacheDir + "/79.keys", 1, 1, w), sys::ERROR_SUCCESS);
    ASSERT_EQ(w.wait(0), ipc::WAIT_OBJECT_0);
    int code = -1;
    // Run without tool(), which would discard the reason if it goes to standard error.
    const std::string said = testenv::runCommand(std::string(IMGKIT_COR_TOOL) + " cache set --id 79 k v 2>&1", &code);
    EXPECT_EQ(code, 3);
    EXPECT_NE(said.find("79.keys: busy"), std::string::npos) << said;
    EXPECT_EQ(w.release(1), sys::ERROR_SUCCESS);
    EXPECT_EQ(tool("cache get --id 79 k").code, 1);
    EXPECT_EQ(tool("cache set --id 79 k v").code, 0);
    EXPECT_EQ(tool("cache get --id 79 k").out, "v\n");
}
