// The configuration caches on first use from many threads: one reader, sixteen threads
// released at once, every answer equal, and (under ThreadSanitizer) no race report.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/configs/configs.h"
#include "runtime/core/cor.h"
#include "tests/common/fresh_machine.h"

TEST(ConfigCachesThreads, SixteenThreadsOnFirstUseAgree)
{
    cor::init("Tavrin", "Office", "6.0", "viewer");
    const std::string dir = testenv::makeTempDir("cfgs");
    const auto enc = [](const char* s) { return cor::configs::encipherText(QString::fromLatin1(s)).toStdString(); };
    // VersionID stands in [Product] as 1 and in [Product.viewer] as 2, so the answer tells which
    // section won. Section names and the AppStore line are written plain, the other keys and
    // values enciphered.
    testenv::writeFile(dir + "/oem.ini", "[Product]\n" + enc("VersionID") + "=" + enc("1") + "\n"
                       + enc("List[1]") + "=" + enc("a") + "\n" + enc("List[2]") + "=" + enc("b") + "\n"
                       + "[Product.viewer]\n" + enc("VersionID") + "=" + enc("2") + "\n"
                       + "[Support]\nAppStore=true\n");
    testenv::writeFile(dir + "/product.dat", "[Product]\n" + enc("Name") + "=" + enc("office") + "\n");
    for (int round = 0; round < 20; ++round) {
        // A new reader each round repeats the first use twenty times; later calls on one reader
        // would mostly meet filled caches.
        KProductConfigsReader reader(QString::fromStdString(dir + "/product.dat"),
                                     QString::fromStdString(dir + "/oem.ini"));
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            // The loop changes t while threads start, so it is copied; the reader and both atomics
            // are shared by reference and must outlive the joins.
            threads.emplace_back([&, t] {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                for (int i = 0; i < 50; ++i) {
                    // Neighbouring threads ask for different sources in the same step: t=0, i=0
                    // takes 15 and expects 2, while t=1, i=0 takes 7 and expects 1.
                    const unsigned sources = (t + i) % 2 ? 7u : 15u;
                    if (reader.value("Product/VersionID", sources).toString() != (sources == 7 ? "1" : "2"))
                        wrong.fetch_add(1);
                    if (reader.value("Product/Name", AllConfigFiles).toString() != "office")
                        wrong.fetch_add(1);
                    if (reader.value("Support/AppStore", AllConfigFiles).toString() != "true")
                        wrong.fetch_add(1);
                    if (!reader.value("Product/Missing", AllConfigFiles).isNull())
                        wrong.fetch_add(1);
                    if (reader.array("Product/List", AllConfigFiles).size() != 2)
                        wrong.fetch_add(1);
                }
            });
        }
        go.store(true, std::memory_order_release);
        for (auto& th : threads)
            th.join();
        // Checked only after every join, since an early return with joinable threads would end the
        // process.
        ASSERT_EQ(wrong.load(), 0) << "round " << round;
    }
}
