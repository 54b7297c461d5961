// ZipReader: opening, listing, names, attributes, times, extraction and its failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/ZipReader.h"
#include "tests/common/fresh_machine.h"
#include "tests/zip/zip_writer.h"

using namespace ziptest;

namespace {

// An open reader over bytes kept alive with it.
struct Opened {
    // The reader is opened on this buffer, so the string must neither change nor move while the
    // reader is open.
    std::string bytes;
    ZipReader* reader = nullptr;
    uint32_t rc = 0;
    // The destructor body runs before the members are destroyed, so the reader is closed while
    // `bytes` still exists. A test that closes the reader itself must set the pointer to null, or
    // it would be closed again here.
    ~Opened()
    {
        if (reader)
            zipClose(reader);
    }
};

// The struct lives on the heap so that returning it does not move `bytes`: a short std::string
// keeps its characters inside the object, and a move would change their address. For the same
// reason the string is moved into place before data() is taken. A failed open still returns an
// object, with the code in `rc`.
std::unique_ptr<Opened> openBytes(std::string bytes, const char* password = nullptr)
{
    auto o = std::make_unique<Opened>();
    o->bytes = std::move(bytes);
    o->rc = zipOpenMemory(&o->reader, o->bytes.data(), o->bytes.size(), password);
    return o;
}

// Widens char by char, which is right for ASCII only. Where char is signed, the byte 0xC3 would
// become 0xFFC3, so names beyond ASCII are written as u"" literals instead.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Copies up to the terminating zero, so whatever follows it in the name field plays no part in
// comparisons.
std::u16string nameOf(const ZipEntryInfo& info) { return std::u16string(info.name); }

// Returns the whole buffer even when extraction fails, so callers must look at `rc` first. With
// the default size the buffer is exactly uncompressedSize long; the entry must therefore list
// without error, which the EXPECT checks.
std::string extract(ZipReader* r, int index, uint32_t* rc, int bufferSize = -1)
{
    ZipEntryInfo info;
    EXPECT_EQ(zipEntryInfo(r, index, &info), 0u);
    std::string out(bufferSize >= 0 ? size_t(bufferSize) : size_t(info.uncompressedSize), '\0');
    *rc = zipExtractToMemory(r, index, out.data(), uint32_t(out.size()));
    return out;
}

std::string fixture(const std::string& name) { return testenv::readFile(testenv::testDataDir() + "/zip/" + name); }

// FILETIME of a Unix time.
uint64_t fileTime(int64_t unixSeconds) { return uint64_t(unixSeconds) * 10000000u + 116444736000000000ull; }

// Repeatable text that compresses well without being uniform: the numbers run 0, 919, 838 and so
// on, from i * 7919 % 1000. The last line is cut so that the length is exactly n.
std::string textOf(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i * 7919 % 1000) + " of some thumbnail-ish text\n";
    s.resize(n);
    return s;
}

} // namespace

TEST(ZipReader, ListsAndExtractsStoredAndDeflatedEntriesFromAFile)
{
    // One deflated, one stored and one empty entry, so both methods and the zero-length case pass
    // through the same loop.
    Archive a;
    a.entries.push_back({"content.xml", textOf(5000), 8});
    a.entries.push_back({"Thumbnails/thumbnail.png", std::string("\x89PNG\r\n\x1a\n", 8) + textOf(300), 0});
    a.entries.push_back({"empty", "", 8});
    // A file name beyond ASCII, with a character outside the basic plane.
    const std::string dir = testenv::makeTempDir("zip");
    // The literal is split after \x9C because a hex escape takes every hex digit that follows, and
    // the b and e of the next word are hex digits. On disk the name is UTF-8.
    ASSERT_TRUE(testenv::writeFile(dir + "/\xC3\x9C" "bersicht \xF0\x9F\x98\x80.xmind", build(a)));
    // The same path in UTF-16, where U+1F600 takes two code units. Only the ASCII folder part may
    // go through u16().
    const std::u16string path = u16(dir) + u"/\u00DCbersicht \U0001F600.xmind";

    ZipReader* r = nullptr;
    ASSERT_EQ(zipOpen(&r, path.c_str(), ""), 0u);
    ZipEntryInfo info;
    // Index -1 asks about the archive instead of an entry, and `index` then holds the number of
    // entries.
    ASSERT_EQ(zipEntryInfo(r, -1, &info), 0u);
    EXPECT_EQ(info.index, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(zipEntryInfo(r, i, &info), 0u) << i;
        EXPECT_EQ(info.index, i);
        EXPECT_EQ(nameOf(info), u16(a.entries[size_t(i)].name));
        EXPECT_EQ(info.uncompressedSize, int(a.entries[size_t(i)].data.size()));
        // Starting from 1 makes the zero below proof that extraction set the code.
        uint32_t rc = 1;
        EXPECT_EQ(extract(r, i, &rc), a.entries[size_t(i)].data) << i;
        EXPECT_EQ(rc, 0u) << i;
    }
    // Going back restarts the walk; the cached record answers the same.
    ASSERT_EQ(zipEntryInfo(r, 1, &info), 0u);
    EXPECT_EQ(nameOf(info), u"Thumbnails/thumbnail.png");
    ASSERT_EQ(zipEntryInfo(r, 0, &info), 0u);
    EXPECT_EQ(nameOf(info), u"content.xml");
    // Deflating the same text again with the writer's own function gives the expected compressed
    // length.
    EXPECT_EQ(info.compressedSize, int(deflateRaw(a.entries[0].data).size()));
    // With three entries the valid indexes are 0 to 2, plus -1 for the count; 3 and -2 are the
    // nearest values outside that range.
    EXPECT_EQ(zipEntryInfo(r, 3, &info), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipEntryInfo(r, -2, &info), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipClose(r), 0u);
}

TEST(ZipReader, OpensArchivesWithPrefixOrComment)
{
    struct Case {
        const char* what;
        std::string prefix, comment;
        uint32_t rc;
    };
    // The end record stores its comment length in 16 bits, so 65,535 is the longest comment the
    // format can describe. The 65,600-byte row pushes the record out of that reach, and the open
    // must fail instead of finding it.
    const std::vector<Case> cases = {
        {"100 bytes of junk in front", std::string(100, 'J'), "", 0},
        {"self-extractor-like prefix of 70,000 bytes", std::string(70000, '\x90'), "", 0},
        {"2,000-byte comment", "", std::string(2000, 'c'), 0},
        {"junk and comment", std::string(100, '\0'), std::string(2000, 'c'), 0},
        {"comment hiding the record beyond 65,535 bytes", "", std::string(65600, 'c'), ZipErrOpen},
    };
    for (const Case& c : cases) {
        Archive a;
        a.prefix = c.prefix;
        a.comment = c.comment;
        a.entries.push_back({"a/thumbnail.png", textOf(2000), 8});
        auto o = openBytes(build(a));
        ASSERT_EQ(o->rc, c.rc) << c.what;
        // A refused archive has no reader to extract from.
        if (c.rc)
            continue;
        // Opening is not enough: the entry must also come out intact, which shows that its data is
        // located correctly despite the prefix or comment.
        uint32_t rc = 1;
        EXPECT_EQ(extract(o->reader, 0, &rc), a.entries[0].data) << c.what;
        EXPECT_EQ(rc, 0u) << c.what;
    }
}

TEST(ZipReader, RefusesWhatIsNotAReadableArchive)
{
    // The base archive that the damaged rows copy. Their lambdas capture it by reference, so it
    // must outlive `cases`.
    Archive good;
    good.entries.push_back({"x", "y", 0});
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
    };
    // The first rows have no complete end record: three bytes cannot hold a 4-byte signature, and
    // a signature followed by 10 bytes falls short of the 22-byte record. The others start from a
    // valid archive and change one field of that record, so each row fails for a single reason.
    const std::vector<Case> cases = {
        {"empty", [] { return std::string(); }},
        {"three bytes", [] { return std::string("PK\5"); }},
        {"no end record", [] { return textOf(5000); }},
        {"end signature in the last 21 bytes", [] { return textOf(100) + "PK\5\6" + std::string(10, '\0'); }},
        {"second disk", [&] { Archive a = good; a.diskNumber = 1; return build(a); }},
        {"directory on another disk", [&] { Archive a = good; a.centralDisk = 2; return build(a); }},
        {"entry counts differ", [&] { Archive a = good; a.entriesHere = 2; return build(a); }},
        {"directory runs past the record", [&] { Archive a = good; a.centralSizeOverride = 4000; return build(a); }},
        {"offset near 4 GiB", [&] { Archive a = good; a.centralOffsetOverride = 0xFFFFFFF0u; return build(a); }},
    };
    for (const Case& c : cases) {
        auto o = openBytes(c.bytes());
        EXPECT_EQ(o->rc, uint32_t(ZipErrOpen)) << c.what;
        // The handle must stay null after a refusal, which also keeps ~Opened from closing
        // anything.
        EXPECT_EQ(o->reader, nullptr) << c.what;
    }
    ZipReader* r = nullptr;
    EXPECT_EQ(zipOpen(&r, u"/nonexistent/book.xmind", ""), uint32_t(ZipErrOpen));
    // A folder exists but is no archive, and it gives the same code as a missing file.
    EXPECT_EQ(zipOpen(&r, u16(testenv::makeTempDir()).c_str(), ""), uint32_t(ZipErrOpen));
    EXPECT_EQ(r, nullptr);
}

TEST(ZipReader, DirectoryEntriesThatLieAreRefused)
{
    // A count larger than the directory, and a directory whose header signature is wrong.
    Archive a;
    a.entries.push_back({"one", "1", 0});
    // Both counts are raised together because unequal counts would already be refused at opening.
    // The directory still holds a single header, so the lie surfaces only when entry 1 is reached.
    a.entriesHere = a.entriesTotal = 2;
    auto o = openBytes(build(a));
    ASSERT_EQ(o->rc, 0u);
    ZipEntryInfo info;
    EXPECT_EQ(zipEntryInfo(o->reader, 0, &info), 0u);
    // The same broken entry gives different codes: listing reports ZipErrOpen, while extraction
    // reports ZipErrDecompress.
    EXPECT_EQ(zipEntryInfo(o->reader, 1, &info), uint32_t(ZipErrOpen));
    uint32_t rc = 0;
    std::string buf(8, '\0');
    EXPECT_EQ(zipExtractToMemory(o->reader, 1, buf.data(), 8), uint32_t(ZipErrDecompress));
    // The reader is still usable afterwards.
    EXPECT_EQ(extract(o->reader, 0, &rc), "1");
    EXPECT_EQ(rc, 0u);
}

TEST(ZipReader, NamesAreMadeSafe)
{
    struct Case {
        std::string stored;
        std::u16string listed;
    };
    // Drive prefixes, leading separators and parent steps are removed, and the remaining
    // separators stay as stored. In "c:/x/../y.png" the drive goes, then ".." cancels x, leaving
    // y.png; in "a/b/..\\..\\c" the two kinds of separator mix and both folders cancel. Dots that
    // are only part of a name, as in "..name", are kept. An invalid UTF-8 byte becomes U+FFFD, and
    // 300 characters are cut to 259.
    const std::vector<Case> cases = {
        {"../../evil/thumbnail.png", u"evil/thumbnail.png"},
        {"..\\..\\evil\\thumbnail.png", u"evil\\thumbnail.png"},
        {"C:\\evil\\thumbnail.png", u"evil\\thumbnail.png"},
        {"c:/x/../y.png", u"y.png"},
        {"/etc/passwd", u"etc/passwd"},
        {"\\\\server\\share\\a", u"server\\share\\a"},
        {"a/b/..\\..\\c", u"c"},
        {"../x.png", u"x.png"},
        {"Thumbnails/thumbnail.png", u"Thumbnails/thumbnail.png"},
        {"..name/..dots..", u"..name/..dots.."},
        {"\xC3\x9C" "ber/\xE2\x82\xAC.png", u"\u00DCber/\u20AC.png"},
        {"bad\xFF" "byte", u"bad\uFFFDbyte"},
        {std::string(300, 'n'), std::u16string(259, u'n')},
    };
    // All names share one archive, so entry i belongs to case i; a refused name would also show up
    // as a shifted or failing index.
    Archive a;
    for (const Case& c : cases)
        a.entries.push_back({c.stored, "x", 0});
    auto o = openBytes(build(a));
    ASSERT_EQ(o->rc, 0u);
    for (size_t i = 0; i < cases.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(zipEntryInfo(o->reader, int(i), &info), 0u) << cases[i].stored;
        EXPECT_EQ(nameOf(info), cases[i].listed) << cases[i].stored;
    }
}

TEST(ZipReader, AttributesFollowTheHostSystem)
{
    // The high byte of `madeBy` names the host system and decides how `external` is read. DOS-like
    // hosts use its low byte, while Unix hosts keep the file mode in the upper 16 bits.
    struct Case {
        uint16_t madeBy;
        uint32_t external;
        uint32_t attributes;
    };
    // For the DOS row, 0x21 is read-only (0x01) plus archive (0x20). In the Unix rows the archive
    // bit is expected throughout, a mode without write permission such as 0444 adds read-only, and
    // the directory bit follows from the mode: the last row has no 0x10 in its low byte and is
    // still a directory.
    const std::vector<Case> cases = {
        {0x0014, 0x21, ZipAttrReadOnly | ZipAttrArchive},                    // MS-DOS
        {0x0B14, 0x16 | 0x08, ZipAttrHidden | ZipAttrSystem | ZipAttrDirectory}, // NTFS, volume bit dropped
        {0x0714, 0x20, ZipAttrArchive},                                      // Macintosh
        {0x0E14, 0x01, ZipAttrReadOnly},                                     // VFAT
        {0x031E, 0100644u << 16, ZipAttrArchive},                            // Unix file
        {0x031E, 0100444u << 16, ZipAttrArchive | ZipAttrReadOnly},
        {0x031E, (040755u << 16) | 0x10, ZipAttrArchive | ZipAttrDirectory},
        {0x131E, 040555u << 16, ZipAttrArchive | ZipAttrDirectory | ZipAttrReadOnly}, // OS X
    };
    Archive a;
    for (const Case& c : cases) {
        // The names repeat on purpose: entries are looked up by index, so duplicates do no harm.
        Entry e{"f", "x", 0};
        e.versionMadeBy = c.madeBy;
        e.externalAttributes = c.external;
        a.entries.push_back(e);
    }
    auto o = openBytes(build(a));
    ASSERT_EQ(o->rc, 0u);
    for (size_t i = 0; i < cases.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(zipEntryInfo(o->reader, int(i), &info), 0u);
        EXPECT_EQ(info.attributes, cases[i].attributes) << std::hex << cases[i].madeBy << " " << cases[i].external;
    }
}

TEST(ZipReader, TimesComeFromDosFieldsOrTheExtendedTimestamp)
{
    const uint32_t dos = dosDateTime(2020, 9, 13, 12, 26, 40);
    // As a FILETIME this is 1600000000 * 10000000 + 116444736000000000 = 132444736000000000, in
    // units of 100 ns since 1601.
    const int64_t dosUtc = 1600000000; // 2020-09-13 12:26:40 UTC
    // Three distinct times, so a value that lands in the wrong field is noticed.
    const uint32_t m = 1500000000, acc = 1500000100, cr = 1400000000;
    struct Case {
        const char* what;
        std::string localExtra;
        uint64_t write, access, creation;
    };
    // An unknown field whose size bytes 00 01 mean 256, little-endian. A parser that used only the
    // low size byte would see an empty field and step right into the decoy.
    std::string padding = "\x99\x99";
    padding += std::string("\x00\x01", 2);                 // a 256-byte field...
    // The decoy takes 9 bytes: 4 of header, 1 of flags and 4 of time. Filling up to 256 puts the
    // genuine field exactly where the declared size says, so finding 12345 would mean the body had
    // been searched instead of skipped.
    padding += utField(1, {12345}) + std::string(256 - 9, 'p'); // ...whose body looks like "UT"
    // Flag bits 1, 2 and 4 announce modification, access and creation time, and the values follow
    // in that order without gaps: with flags 6 the first value is the access time. A time that is
    // not announced, or whose bytes are absent, falls back to the DOS time. Flags 3 with a claimed
    // size of 9 but a single value therefore gives a write time only. 0xF0000000 must be read as
    // unsigned, or it would fall before 1970.
    const std::vector<Case> cases = {
        {"DOS time only", "", fileTime(dosUtc), fileTime(dosUtc), fileTime(dosUtc)},
        {"all three", utField(7, {m, acc, cr}), fileTime(m), fileTime(acc), fileTime(cr)},
        {"modification only", utField(1, {m}), fileTime(m), fileTime(dosUtc), fileTime(dosUtc)},
        {"access and creation", utField(6, {acc, cr}), fileTime(dosUtc), fileTime(acc), fileTime(cr)},
        {"after another field", std::string("\x0a\x00\x04\x00zzzz", 8) + utField(1, {m}),
         fileTime(m), fileTime(dosUtc), fileTime(dosUtc)},
        {"after a 256-byte field", padding + utField(1, {m}), fileTime(m), fileTime(dosUtc), fileTime(dosUtc)},
        {"post-2038 time", utField(1, {0xF0000000u}), fileTime(0xF0000000ll), fileTime(dosUtc), fileTime(dosUtc)},
        {"1-byte UT field at the end", std::string("\x0a\x00\x00\x00", 4) + utField(7, {}, 1),
         fileTime(dosUtc), fileTime(dosUtc), fileTime(dosUtc)},
        {"UT field claiming more than the block", utField(3, {m}, 9), fileTime(m), fileTime(dosUtc), fileTime(dosUtc)},
        {"field header cut short", std::string("UT\x05", 3), fileTime(dosUtc), fileTime(dosUtc), fileTime(dosUtc)},
    };
    Archive a;
    for (const Case& c : cases) {
        Entry e{"f", "x", 0};
        // Each entry carries the same DOS time, so any difference in the results comes from its
        // extra field.
        e.dosTime = dos;
        e.localExtra = c.localExtra;
        a.entries.push_back(e);
    }
    // The test process runs in UTC unless told otherwise.
    setenv("TZ", "UTC", 1);
    // tzset() makes the C library pick up the new TZ. It must come before the entries are listed,
    // because DOS times are converted by the local zone.
    tzset();
    auto o = openBytes(build(a));
    ASSERT_EQ(o->rc, 0u);
    for (size_t i = 0; i < cases.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(zipEntryInfo(o->reader, int(i), &info), 0u) << cases[i].what;
        EXPECT_EQ(info.writeTime.value(), cases[i].write) << cases[i].what;
        EXPECT_EQ(info.accessTime.value(), cases[i].access) << cases[i].what;
        EXPECT_EQ(info.creationTime.value(), cases[i].creation) << cases[i].what;
    }
    // The data still extracts although the extra block is odd.
    uint32_t rc = 1;
    // Entry 7 is the one whose UT field announces three times but has room for the flag byte
    // alone.
    EXPECT_EQ(extract(o->reader, 7, &rc), "x");
    EXPECT_EQ(rc, 0u);
}

TEST(ZipReader, DosTimesAreLocalTime)
{
    Archive a;
    // push_back copies the entry, so one object can be altered and added again.
    Entry e{"f", "x", 0};
    e.dosTime = dosDateTime(2020, 1, 15, 10, 0, 0);
    a.entries.push_back(e);
    e.dosTime = dosDateTime(2020, 7, 15, 10, 0, 0);
    a.entries.push_back(e);
    e.dosTime = 0; // month 0, day 0: no date
    a.entries.push_back(e);
    // POSIX offsets count westward, so CET-1 means one hour ahead of UTC. Summer time runs from
    // the last Sunday in March to the last Sunday in October, which puts the January and July
    // entries on different offsets.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    auto o = openBytes(build(a));
    ASSERT_EQ(o->rc, 0u);
    ZipEntryInfo info;
    ASSERT_EQ(zipEntryInfo(o->reader, 0, &info), 0u);
    // 1579082400 is 10:00 UTC on that day, so subtracting the one-hour offset gives the instant
    // meant by 10:00 local time. The July check below subtracts two hours in the same way.
    EXPECT_EQ(info.writeTime.value(), fileTime(1579082400 - 3600)); // 10:00 CET = 09:00 UTC
    ASSERT_EQ(zipEntryInfo(o->reader, 1, &info), 0u);
    EXPECT_EQ(info.writeTime.value(), fileTime(1594807200 - 7200)); // 10:00 CEST = 08:00 UTC
    ASSERT_EQ(zipEntryInfo(o->reader, 2, &info), 0u);
    // A date that does not exist yields zero, not a FILETIME for some neighbouring day.
    EXPECT_EQ(info.writeTime.value(), 0u);
    // TZ belongs to the whole process, so it is set back for tests that run later.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(ZipReader, ExtractionResults)
{
    const std::string body = textOf(70000); // more than several input blocks
    struct Case {
        const char* what;
        std::function<void(Entry&)> tweak;
        // Listing and extraction are checked apart because they report differently: zipEntryInfo
        // names the header problem, whereas extraction answers ZipErrDecompress for it.
        uint32_t infoRc, extractRc;
        int bufferSize; // -1: uncompressedSize
    };
    // Rows that change only a local field make it disagree with the central directory, and listing
    // already fails. Rows that set both copies alike, such as the wrong CRC, list cleanly and fail
    // only once the data is read. Method 12 is refused although both headers agree. In the corrupt
    // stream, 0xFF sets the three lowest bits, which announce a final block of the reserved type
    // 3.
    const std::vector<Case> cases = {
        {"deflated", [](Entry&) {}, 0, 0, -1},
        {"stored", [](Entry& e) { e.method = 0; }, 0, 0, -1},
        {"larger buffer", [](Entry&) {}, 0, 0, 80000},
        {"buffer too small", [](Entry&) {}, 0, ZipErrBufferFull, 1000},
        {"stored, buffer too small", [](Entry& e) { e.method = 0; }, 0, ZipErrBufferFull, 1000},
        {"data descriptor", [](Entry& e) { e.flags = 0x8; }, 0, 0, -1},
        {"local CRC differs", [](Entry& e) { e.localCrc = 1; }, ZipErrLocalHeader, ZipErrDecompress, -1},
        {"local size differs", [](Entry& e) { e.localUncompressed = 5; }, ZipErrLocalHeader, ZipErrDecompress, -1},
        {"local method differs", [](Entry& e) { e.localMethod = 0; }, ZipErrLocalHeader, ZipErrDecompress, -1},
        {"local name length differs", [](Entry& e) { e.localName = "other-name"; }, ZipErrLocalHeader, ZipErrDecompress, -1},
        {"local signature wrong", [](Entry& e) { e.localSignature = 0x04034B51; }, ZipErrLocalHeader, ZipErrDecompress, -1},
        {"local extra field runs past the file", [](Entry& e) { e.localExtraLength = 0xFFFF; }, ZipErrRead, ZipErrDecompress, -1},
        {"unsupported method", [](Entry& e) { e.localMethod = e.centralMethod = 12; }, ZipErrLocalHeader, ZipErrDecompress, -1},
        {"corrupt deflate data", [&](Entry& e) { std::string d = deflateRaw(e.data); d[0] = char(0xFF); e.rawData = d; },
         0, ZipErrDecompress, -1},
        {"deflate data cut short", [&](Entry& e) { std::string d = deflateRaw(e.data); d.resize(d.size() / 2); e.rawData = d; },
         0, ZipErrDecompress, -1},
        {"CRC mismatch", [](Entry& e) { e.centralCrc = e.localCrc = 0x12345678; }, 0, ZipErrDecompress, -1},
        {"stored, CRC mismatch", [](Entry& e) { e.method = 0; e.centralCrc = e.localCrc = 0x12345678; }, 0, ZipErrDecompress, -1},
    };
    for (const Case& c : cases) {
        Archive a;
        Entry e{"Thumbnails/thumbnail.png", body, 8};
        // The change is applied before build(), so the writer lays out the archive from the
        // altered entry.
        c.tweak(e);
        a.entries.push_back(e);
        auto o = openBytes(build(a));
        ASSERT_EQ(o->rc, 0u) << c.what;
        ZipEntryInfo info;
        EXPECT_EQ(zipEntryInfo(o->reader, 0, &info), c.infoRc) << c.what;
        // The default size comes from `body` and not from `info`, since some rows make
        // zipEntryInfo fail and leave no size to rely on.
        std::string out(c.bufferSize >= 0 ? size_t(c.bufferSize) : body.size(), '\0');
        EXPECT_EQ(zipExtractToMemory(o->reader, 0, out.data(), uint32_t(out.size())), c.extractRc) << c.what;
        if (c.extractRc == 0) {
            // Only the first 70,000 bytes are compared, because the larger buffer has 10,000 bytes
            // left over behind the data.
            EXPECT_EQ(out.substr(0, body.size()), body) << c.what;
        }
        // A full buffer is an error, yet the part that fitted must be correct: the first 1,000
        // bytes of the text.
        if (c.extractRc == ZipErrBufferFull) {
            EXPECT_EQ(out, body.substr(0, out.size())) << c.what;
        }
    }
}

TEST(ZipReader, ImpossibleSizesAreRefusedBeforeAnyAllocation)
{
    struct Case {
        const char* what;
        std::function<void(Entry&)> tweak;
    };
    // Each row declares sizes that its bytes cannot support. Deflate expands at most about 1032 to
    // 1, so a hundred bytes of text cannot grow to 2 GiB. Sizes from 0x80000000 up turn negative
    // in a signed 32-bit integer. A stored entry of 100 bytes cannot yield 200, and the three
    // bytes of "abc" cannot hold the 12-byte encryption header.
    const std::vector<Case> cases = {
        {"uncompressed 2 GiB - 1 from a few bytes",
         [](Entry& e) { e.centralUncompressed = e.localUncompressed = 0x7FFFFFFF; }},
        {"negative uncompressed size", [](Entry& e) { e.centralUncompressed = e.localUncompressed = 0x80000000u; }},
        {"negative compressed size", [](Entry& e) { e.centralCompressed = e.localCompressed = 0xFFFFFFF0u; }},
        {"compressed data past the end", [](Entry& e) { e.centralCompressed = e.localCompressed = 100000; }},
        {"stored larger than its data", [](Entry& e) { e.method = 0; e.centralUncompressed = e.localUncompressed = 200; }},
        {"encrypted without room for its header", [](Entry& e) { e.method = 0; e.flags = 1; e.data = "abc"; }},
    };
    for (const Case& c : cases) {
        Archive a;
        Entry e{"thumbnail.png", textOf(100), 8};
        c.tweak(e);
        a.entries.push_back(e);
        // A second, sound entry shows that the walk can step past a refused one.
        a.entries.push_back({"next", "ok", 0});
        auto o = openBytes(build(a));
        ASSERT_EQ(o->rc, 0u) << c.what;
        ZipEntryInfo info;
        EXPECT_EQ(zipEntryInfo(o->reader, 0, &info), uint32_t(ZipErrOpen)) << c.what;
        char buf[16];
        // The expected code is not ZipErrBufferFull, although the buffer is small: the entry is
        // turned down for its sizes.
        EXPECT_EQ(zipExtractToMemory(o->reader, 0, buf, sizeof buf), uint32_t(ZipErrDecompress)) << c.what;
        ASSERT_EQ(zipEntryInfo(o->reader, 1, &info), 0u) << c.what;
        EXPECT_EQ(nameOf(info), u"next");
    }
    // A genuinely well-compressed entry at the deflate ratio is still accepted.
    Archive a;
    // The counterpart to the first row: a mebibyte of zeros shrinks to roughly a thousand bytes,
    // close to the deflate limit, so a stricter ratio check would wrongly refuse it.
    a.entries.push_back({"zeros", std::string(1 << 20, '\0'), 8});
    auto o = openBytes(build(a));
    ASSERT_EQ(o->rc, 0u);
    uint32_t rc = 1;
    EXPECT_EQ(extract(o->reader, 0, &rc), a.entries[0].data);
    EXPECT_EQ(rc, 0u);
}

TEST(ZipReader, EncryptedEntries)
{
    // Forty lines of 45 bytes, 1,800 in all; it must match the text packed in the fixture byte for
    // byte.
    std::string secret;
    for (int i = 0; i < 40; ++i)
        secret += "The quick brown fox jumps over the lazy dog.\n";
    struct Case {
        const char* file;
        const char* password;
        int index;
        uint32_t rc;
        std::string content;
    };
    // An empty password on an encrypted entry gives the same code as a wrong one. `content` is
    // left empty in failing rows and is not compared there.
    const std::vector<Case> cases = {
        {"encrypted.zip", "s3cret", 0, 0, secret},
        {"encrypted.zip", "s3cret", 1, 0, "tiny stored text\n"},
        {"encrypted.zip", "wrong", 0, ZipErrPassword, ""},
        {"encrypted.zip", "wrong", 1, ZipErrPassword, ""},
        {"encrypted.zip", "", 0, ZipErrPassword, ""},
        {"encrypted_crccheck.zip", "s3cret", 0, 0, [] {
             // Built by a lambda called on the spot, so the repeated text can sit inside the
             // table.
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += "Checked against the CRC byte.\n";
             return s;
         }()},
        {"encrypted_crccheck.zip", "wrong", 0, ZipErrPassword, ""},
    };
    for (const Case& c : cases) {
        auto o = openBytes(fixture(c.file), c.password);
        // Opening succeeds even with a wrong password, and extract() expects the listing to
        // succeed too; the password matters only once data is extracted.
        ASSERT_EQ(o->rc, 0u) << c.file;
        uint32_t rc = 1;
        const std::string out = extract(o->reader, c.index, &rc);
        EXPECT_EQ(rc, c.rc) << c.file << " " << c.password << " " << c.index;
        if (c.rc == 0) {
            EXPECT_EQ(out, c.content) << c.file << " " << c.index;
        }
    }
}

TEST(ZipReader, HandlesAreChecked)
{
    Archive a;
    a.entries.push_back({"x", "y", 0});
    auto o = openBytes(build(a));
    ASSERT_EQ(o->rc, 0u);
    ZipEntryInfo info;
    char buf[4];

    // Null handles, null outputs and bad indexes share ZipErrArgument. Unlike listing, extraction
    // gives -1 no special meaning, so it is refused like any other index out of range.
    EXPECT_EQ(zipEntryInfo(nullptr, 0, &info), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipExtractToMemory(nullptr, 0, buf, 4), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipClose(nullptr), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipEntryInfo(o->reader, 0, nullptr), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipExtractToMemory(o->reader, 0, nullptr, 4), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipExtractToMemory(o->reader, 1, buf, 4), uint32_t(ZipErrArgument));
    EXPECT_EQ(zipExtractToMemory(o->reader, -1, buf, 4), uint32_t(ZipErrArgument));

    // A pointer that is not null but leads to something other than a reader gets its own code,
    // distinct from the one for null.
    int notAReader = 0;
    auto* fake = reinterpret_cast<ZipReader*>(&notAReader);
    EXPECT_EQ(zipEntryInfo(fake, 0, &info), uint32_t(ZipErrNotReader));
    EXPECT_EQ(zipExtractToMemory(fake, 0, buf, 4), uint32_t(ZipErrNotReader));
    EXPECT_EQ(zipClose(fake), uint32_t(ZipErrNotReader));

    // Opening into a handle that already holds a reader leaves that reader alone.
    ZipReader* held = o->reader;
    // The handle variable is an input as well as an output: it must be null before opening. Here
    // it still holds the first reader, which stays in place and goes on answering.
    EXPECT_EQ(zipOpenMemory(&o->reader, o->bytes.data(), o->bytes.size(), ""), uint32_t(ZipErrOpenedTwice));
    EXPECT_EQ(o->reader, held);
    EXPECT_EQ(zipEntryInfo(o->reader, 0, &info), 0u);

    // A closed reader is no longer one.
    EXPECT_EQ(zipClose(o->reader), 0u);
    // zipClose takes the pointer by value, so the variable keeps its old value after the first
    // call and has to be cleared by hand below.
    EXPECT_EQ(zipClose(o->reader), uint32_t(ZipErrNotReader));
    // Without this, ~Opened would pass the closed reader to zipClose once more.
    o->reader = nullptr;
}

TEST(ZipReader, RealWorkbooksCarryTheirThumbnails)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    struct Case {
        const char* file;
        int width, height; // 0: no thumbnail entry
    };
    const std::vector<Case> cases = {
        {"xmind/xmindparser/xmind_zen.xmind", 929, 576},
        {"xmind/xmindparser/xmind_pro.xmind", 1176, 728},
        {"xmind/xmindparser/xmind_2026.xmind", 2099, 1300},
        {"xmind/zhuifengshen/xmind_native_elements.xmind", 1092, 676},
        {"xmind/zhuifengshen/demo_no_thumbnail.xmind", 0, 0},
    };
    for (const Case& c : cases) {
        auto o = openBytes(testenv::readFile(testenv::corpusDir() + "/" + c.file));
        ASSERT_EQ(o->rc, 0u) << c.file;
        ZipEntryInfo info;
        ASSERT_EQ(zipEntryInfo(o->reader, -1, &info), 0u);
        // `info` is overwritten for each entry in the loop, so the count is saved first.
        const int count = info.index;
        int found = -1;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(zipEntryInfo(o->reader, i, &info), 0u) << c.file << " " << i;
            // Matches the name anywhere in the path and with exact case; testing `found` first
            // keeps the earliest match.
            if (found < 0 && nameOf(info).find(u"thumbnail.png") != std::u16string::npos)
                found = i;
            std::string data(size_t(info.uncompressedSize), '\0');
            // Each entry is extracted, not just the thumbnail, so the whole workbook has to be
            // readable.
            EXPECT_EQ(zipExtractToMemory(o->reader, i, data.data(), uint32_t(data.size())), 0u) << c.file << " " << i;
        }
        if (!c.width) {
            EXPECT_EQ(found, -1) << c.file;
            continue;
        }
        ASSERT_GE(found, 0) << c.file;
        uint32_t rc = 1;
        const std::string png = extract(o->reader, found, &rc);
        ASSERT_EQ(rc, 0u);
        // A PNG starts with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of
        // type, 4 of width and 4 of height. That makes 24 bytes, the least the checks below read.
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << c.file;
        // Reads a big-endian 32-bit number. The uint8_t casts keep bytes from 0x80 up from being
        // sign-extended: width 929 is stored as 00 00 03 A1, which gives 3 * 256 + 161.
        auto be32 = [&](size_t p) {
            return int((uint8_t(png[p]) << 24) | (uint8_t(png[p + 1]) << 16) | (uint8_t(png[p + 2]) << 8) | uint8_t(png[p + 3]));
        };
        EXPECT_EQ(be32(16), c.width) << c.file;
        EXPECT_EQ(be32(20), c.height) << c.file;
    }
}
