// The backend table: which backend each format id gets, tried in order, ImagePixmap last.
#include <gtest/gtest.h>

#include <QString>
#include <cstring>

#include "codec/BackendTable.h"
#include "codec/base/ImageFormats.h"

// Walks each id from -1, which entryAt answers with the unrecognised entry, up to the last one.
// Ids not named in the chain below, -1 among them, must land on pixmap.
TEST(BackendTable, EveryIdGetsItsBackend)
{
    ImageFormats formats;
    for (int id = -1; id <= ImageFormats::LastId; ++id) {
        const ImageFormat* f = formats.entryAt(id);
        const char* expected = "pixmap";
        if (id == 32 || id == 33)
            expected = "metafile";
        else if (id == 14)
            expected = "svg";
        else if (id == 7)
            expected = "gif";
        EXPECT_STREQ(backendRowFor(*f).name, expected) << "id " << id;
    }
}

TEST(BackendTable, TheCatchAllRowIsLast)
{
    int count = 0;
    const BackendRow* rows = backendRows(count);
    ASSERT_GT(count, 1);
    EXPECT_STREQ(rows[count - 1].name, "pixmap");
    // A default-built format stands for an unrecognised file. If an earlier row matched it, the
    // catch-all would never get its turn.
    ImageFormat unknown;
    for (int i = 0; i < count - 1; ++i)
        EXPECT_FALSE(rows[i].matches(unknown)) << rows[i].name << " takes an unrecognised file";
}
