// PCodecWrapper over the stand-in codec plugin, and the slot layout of ExternalCodec.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "plugins/PCodecWrapper.h"
#include "tests/common/fresh_machine.h"

namespace {

// Itanium ABI: a pointer to a virtual member function holds 1 + the slot's byte offset.
template <class F>
ptrdiff_t slotOf(F f)
{
    // Such a pointer is larger than one word; only the first is copied, the one with the offset.
    // With 8-byte pointers slot 2 is stored as 17, and (17 - 1) / 8 gives 2 again.
    ptrdiff_t raw = 0;
    std::memcpy(&raw, &f, sizeof raw);
    return (raw - 1) / ptrdiff_t(sizeof(void*));
}

void counts(const char* library, int& created, int& released, int& releasedNull)
{
    // RTLD_NOLOAD finds the library only if it is already loaded, so the wrapper must still be
    // alive and the counters are those it changed. dlclose() gives back just this extra reference.
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto fn = reinterpret_cast<void (*)(int*, int*, int*)>(dlsym(handle, "FakeCodecCounts"));
    ASSERT_NE(fn, nullptr);
    fn(&created, &released, &releasedNull);
    dlclose(handle);
}

} // namespace

// A plugin is a separately built library called through the virtual table, so adding or moving a
// virtual function in ExternalCodec would make calls land in the wrong one.
TEST(ExternalCodecLayout, DecodeExifFramesAreSlotsOneToThree)
{
    EXPECT_EQ(slotOf(&ExternalCodec::reserved), 0);
    EXPECT_EQ(slotOf(&ExternalCodec::decode), 1);
    EXPECT_EQ(slotOf(&ExternalCodec::exifData), 2);
    EXPECT_EQ(slotOf(&ExternalCodec::decodedFrames), 3);
}

TEST(PCodecWrapper, LoadsWithoutCanReadAndPassesNullReleaseOn)
{
    PCodecWrapper w;
    ASSERT_TRUE(w.loadPlugin(QString::fromUtf8(FAKE_CODEC_DLL)));
    EXPECT_FALSE(w.hasCanRead());
    ExternalCodec* c = w.createCodec(QStringLiteral("/some/where/été.heic"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->decode(), 0);
    ASSERT_EQ(c->decodedFrames().size(), 1);
    EXPECT_EQ(c->decodedFrames()[0].size(), QSize(3, 2));
    // The path crossed the boundary as UTF-16 intact.
    EXPECT_EQ(c->exifData().mid(6), QStringLiteral("/some/where/été.heic").toUtf8());
    w.releaseCodec(c);
    // The null goes through to the plugin, which counts it apart: released stays 1 and
    // releasedNull becomes 1.
    w.releaseCodec(nullptr);
    int created = 0, released = 0, releasedNull = 0;
    counts(FAKE_CODEC_DLL, created, released, releasedNull);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(releasedNull, 1);
}

TEST(PCodecWrapper, FailedLoadCreatesNothing)
{
    const std::string garbage = testenv::makeTempDir("plugin") + "/codec.dll";
    ASSERT_TRUE(testenv::writeFile(garbage, "not a shared object"));
    // Two ways to fail: a file that is no library, and a path with no file at all.
    for (const std::string& path : {garbage, garbage + ".missing"}) {
        PCodecWrapper w;
        EXPECT_FALSE(w.loadPlugin(QString::fromStdString(path)));
        EXPECT_EQ(w.createCodec(QStringLiteral("x.heic")), nullptr);
        w.releaseCodec(nullptr); // no entry: nothing happens
    }
}

// A failed loadPlugin() must leave the wrapper usable to the extent that createCodec() answers
// null.
TEST(PCodecWrapper, LibraryWithoutCreateEntryIsNotUsable)
{
    // The reference photo.dll has neither codec entry.
    PCodecWrapper w;
    EXPECT_FALSE(w.loadPlugin(QString::fromUtf8(PHOTO_DLL)));
    EXPECT_EQ(w.createCodec(QStringLiteral("x.heic")), nullptr);
}
