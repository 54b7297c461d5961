// ZIP archive reader: end-of-central-directory search, central-directory stepping, entry
// info (safe names, attributes, times) and extraction of one entry into memory.
#include "backends/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "platform/system/ByteReader.h"
#include "platform/system/unicode.h"

namespace {

// Reads ZIP archives from a file or a memory block through one byte-source interface. Opening
// finds the end record and works out from it where the central directory lies; listing and
// extraction then move one shared cursor along that directory and check an entry's local header
// and sizes before using its data. Open readers are registered in a global set, so a pointer that
// is not in it is refused without being dereferenced. The mutex guards that set alone: cursor,
// cached info and open entry belong to the reader without a lock, so calls on one reader must not
// overlap.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint64_t kEndSearchSpan = 0xFFFF;
constexpr size_t kEndSearchBlock = 1024;
constexpr size_t kInputBufferSize = 16 * 1024;
// One less than ZipMaxName, which leaves room for the terminating zero in ZipEntryInfo.
constexpr size_t kMaxNameBytes = ZipMaxName - 1;
constexpr size_t kEncryptionHeaderSize = 12;
// Deflate cannot expand one input byte to more than 1032 output bytes (a 258-byte match
// coded in two bits); a larger stated size cannot be real.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDataDescriptor = 0x8;
constexpr uint16_t kExtendedTimestampTag = 0x5455; // "UT"
// The Unix epoch as a FILETIME: 100-nanosecond ticks from 1601 to 1970.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Where the archive bytes come from.
class Source {
public:
    // Readers delete their source through this base; without a virtual destructor FileSource would
    // not close its descriptor.
    virtual ~Source() = default;
    // Reads exactly n bytes at offset; false when they are not all there.
    virtual bool readAt(uint64_t offset, void* out, size_t n) = 0;
    uint64_t size() const { return size_; }

protected:
    uint64_t size_ = 0;
};

// Owns the descriptor and closes it. Reads name their position through pread(), so no file offset
// has to be kept in step.
class FileSource : public Source {
public:
    explicit FileSource(int fd) : fd_(fd)
    {
        struct stat st;
        // Anything but a regular file keeps size 0, so the search for the end record finds nothing
        // and opening fails.
        if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = uint64_t(st.st_size);
    }
    ~FileSource() override { ::close(fd_); }
    bool readAt(uint64_t offset, void* out, size_t n) override
    {
        // Compared by subtraction because offset + n could wrap. With size 100, offset 90 and n
        // 20, 20 exceeds the 10 bytes left and the read is refused.
        if (offset > size_ || n > size_ - offset)
            return false;
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            // pread() may deliver less than asked, so the loop goes on from where it stopped; 0
            // means the file has become shorter than it was when opened.
            ssize_t got = ::pread(fd_, p, n, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
            offset += uint64_t(got);
        }
        return true;
    }

private:
    int fd_;
};

// Borrows the caller's bytes without copying them: they must stay in place until the reader is
// closed.
class MemorySource : public Source {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data))
    {
        size_ = data_ ? size : 0;
    }
    bool readAt(uint64_t offset, void* out, size_t n) override
    {
        if (offset > size_ || n > size_ - offset)
            return false;
        // An empty source may have a null pointer, which memcpy must not be given even for 0
        // bytes.
        if (n)
            std::memcpy(out, data_ + offset, n);
        return true;
    }

private:
    const uint8_t* data_;
};

struct CentralHeader {
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDateTime = 0; // date in the high 16 bits, time in the low
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    // Counts from the start of the ZIP data, so ZipReader::bytesBefore is added to get a position
    // in the source.
    uint32_t localOffset = 0;
};

// Traditional PKWARE stream cipher; its key schedule is built on the CRC-32 table.
class TraditionalCipher {
public:
    // The whole password is fed into the keys before the first decrypt(); an empty one leaves them
    // at their start values.
    explicit TraditionalCipher(const std::string& password) : table_(get_crc_table())
    {
        for (unsigned char c : password)
            update(c);
    }
    void decrypt(uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            // The mask comes from the current key, and the key then advances with the decrypted
            // byte. Every byte of an entry, its 12-byte encryption header included, therefore has
            // to pass through here once and in order.
            uint32_t t = (keys_[2] & 0xFFFF) | 2;
            p[i] = uint8_t(p[i] ^ uint8_t((t * (t ^ 1)) >> 8));
            update(p[i]);
        }
    }

private:
    // One bare table step, without the inversions that zlib's crc32() makes before and after;
    // crc32() cannot replace it.
    uint32_t crcStep(uint32_t crc, uint8_t c) const
    {
        return (crc >> 8) ^ uint32_t(table_[(crc ^ c) & 0xFF]);
    }
    void update(uint8_t c)
    {
        // The order matters: the second key uses the new first key, and the third uses the top
        // byte of the new second key. The arithmetic relies on 32-bit wrap-around.
        keys_[0] = crcStep(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = crcStep(keys_[2], uint8_t(keys_[1] >> 24));
    }

    const z_crc_t* table_;
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The entry open for extraction.
struct OpenEntry {
    int index = -1;
    CentralHeader header;
    uint64_t dataPos = 0;      // next compressed byte to read
    uint64_t remainingIn = 0;  // compressed bytes not yet read
    std::vector<uint8_t> input;
    // Zeroed, which makes zlib use its own allocator.
    z_stream stream{};
    // True once inflateInit2 has succeeded, so the destructor ends only a stream that was started.
    bool inflating = false;
    std::unique_ptr<TraditionalCipher> cipher;
    uint32_t crc = 0;
    uint64_t produced = 0;

    ~OpenEntry()
    {
        if (inflating)
            inflateEnd(&stream);
    }
};

std::mutex g_liveMutex;
// Callers hold g_liveMutex while they use the set. Being a function-local static, it is built at
// the first call.
std::unordered_set<const ZipReader*>& liveReaders()
{
    static std::unordered_set<const ZipReader*> set;
    return set;
}

// Compares the pointer value and never follows it, so a closed reader can be asked about. The lock
// is gone on return: the caller must see to it that no other thread closes the reader meanwhile.
bool isLive(const ZipReader* r)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return liveReaders().count(r) != 0;
}

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Drops what could lead a name outside the place it is extracted to, until nothing changes:
// a drive ("X:"), one leading separator, a leading "../", and everything up to and
// including a "/../" in any mix of separators.
void sanitiseName(std::u16string& s)
{
    // One removal can expose another, hence the repetition. "C:/../../a.txt" loses "C:", "/" and
    // "../" in the first pass, the second "../" in the next, and "a.txt" passes the third
    // unchanged. Each change shortens the string, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        if (s.size() >= 2 && s[1] == u':' &&
            ((s[0] >= u'A' && s[0] <= u'Z') || (s[0] >= u'a' && s[0] <= u'z'))) {
            s.erase(0, 2);
            changed = true;
        }
        if (!s.empty() && isSeparator(s[0])) {
            s.erase(0, 1);
            changed = true;
        }
        if (s.size() >= 3 && s[0] == u'.' && s[1] == u'.' && isSeparator(s[2])) {
            s.erase(0, 3);
            changed = true;
        }
        for (size_t i = 0; i + 4 <= s.size(); ++i) {
            if (isSeparator(s[i]) && s[i + 1] == u'.' && s[i + 2] == u'.' && isSeparator(s[i + 3])) {
                // The folders before the match go too: "a/b/../c" becomes "c", not "a/c".
                s.erase(0, i + 4);
                changed = true;
                break;
            }
        }
    }
}

ZipFileTime toFileTime(uint64_t value)
{
    ZipFileTime t;
    t.lowDateTime = uint32_t(value);
    t.highDateTime = uint32_t(value >> 32);
    return t;
}

// DOS date and time, taken as local time; zero when the fields are not a valid date.
ZipFileTime dosToFileTime(uint32_t dosDateTime)
{
    struct tm tm {};
    // The date holds years since 1980 and months from 1, where tm wants years since 1900 and
    // months from 0; seconds are stored halved. 0x4EA46DA5 gives year 39 + 80 = 119, month 4, day
    // 4 and 13:45:10, which is 4 May 2019.
    tm.tm_year = int((dosDateTime >> 25) & 0x7F) + 80;
    tm.tm_mon = int((dosDateTime >> 21) & 0x0F) - 1;
    tm.tm_mday = int((dosDateTime >> 16) & 0x1F);
    tm.tm_hour = int((dosDateTime >> 11) & 0x1F);
    tm.tm_min = int((dosDateTime >> 5) & 0x3F);
    tm.tm_sec = int(dosDateTime & 0x1F) * 2;
    // Lets mktime() decide whether daylight saving time applied on that date.
    tm.tm_isdst = -1;
    // The bit fields can hold more than a clock shows: a stored 30 would be 60 seconds and is
    // refused.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return ZipFileTime{};
    time_t t = mktime(&tm);
    if (t == time_t(-1))
        return ZipFileTime{};
    return toFileTime(uint64_t(int64_t(t) * 10000000 + int64_t(kFileTimeUnixEpoch)));
}

ZipFileTime unixToFileTime(uint32_t seconds)
{
    // Widened before multiplying, since the tick count does not fit 32 bits. The seconds count as
    // unsigned.
    return toFileTime(uint64_t(seconds) * 10000000u + kFileTimeUnixEpoch);
}

// Applies an extended-timestamp field found in an extra block; fields are walked by their
// full 16-bit sizes and nothing is read past the block (a field cut short by the end of the
// block contributes only the times that lie wholly inside it).
void applyExtendedTimestamp(const uint8_t* extra, size_t length, ZipEntryInfo& info)
{
    sys::ByteReader r(extra, length);
    size_t pos = 0;
    // pos never passes length, so the subtraction cannot wrap: a field reaching beyond the block
    // returns before pos is advanced.
    while (length - pos >= 4) {
        uint16_t tag = r.u16(pos);
        size_t fieldSize = r.u16(pos + 2);
        size_t body = pos + 4;
        // A 9-byte block with tag "UT", size 5 and flag byte 1 gives body 4 and end 9; the four
        // bytes from 5 become the write time and the other two times stay as they were.
        size_t end = body + std::min(fieldSize, length - body);
        if (tag == kExtendedTimestampTag && end > body) {
            uint8_t which = r.u8(body);
            size_t p = body + 1;
            ZipFileTime* slots[3] = {&info.writeTime, &info.accessTime, &info.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                // Times are packed without gaps: one whose bit is clear takes up no bytes, so p
                // moves only past those present.
                if (!(which & (1u << bit)))
                    continue;
                if (end - p < 4)
                    break;
                *slots[bit] = unixToFileTime(r.u32(p));
                p += 4;
            }
            return;
        }
        if (fieldSize > length - body)
            return;
        pos = body + fieldSize;
    }
}

uint32_t attributesOf(const CentralHeader& h)
{
    // The high byte names the system that made the entry. The four listed here are read as having
    // DOS attributes in the low bits, other values as having a Unix mode in the upper 16.
    const unsigned host = h.versionMadeBy >> 8;
    if (host == 0 || host == 7 || host == 11 || host == 14)
        return h.externalAttributes & (ZipAttrReadOnly | ZipAttrHidden | ZipAttrSystem |
                                       ZipAttrDirectory | ZipAttrArchive);
    uint32_t a = ZipAttrArchive;
    // Bit 30 is the directory bit of the Unix mode and bit 23 the owner's write permission. Mode
    // 040755 is stored as 0x41ED0000 and gives archive and directory; a file of mode 0100444 gives
    // archive and read-only.
    if (h.externalAttributes & (1u << 30))
        a |= ZipAttrDirectory;
    if (!(h.externalAttributes & (1u << 23)))
        a |= ZipAttrReadOnly;
    return a;
}

} // namespace

// State of one open archive. Its methods check neither the reader nor the index range; the public
// functions do that before they call them.
struct ZipReader {
    std::unique_ptr<Source> source;
    std::string password;
    int entryCount = 0;
    uint64_t centralPos = 0; // absolute position of the first central-directory entry
    // Position of the end record; a directory header has to lie wholly before it.
    uint64_t centralEnd = 0;
    uint64_t bytesBefore = 0;

    // Stepping cursor.
    int currentIndex = -1;
    // This and current describe an entry only while currentIndex is not negative.
    uint64_t currentPos = 0;
    CentralHeader current;

    // Last entry info produced.
    int cachedIndex = -1;
    // Kept apart from the cursor, so extracting another entry does not disturb it.
    ZipEntryInfo cached;

    std::unique_ptr<OpenEntry> open;

    // Decodes the header at currentPos into current. A failure may leave current already
    // overwritten, which is why goTo() then gives up the cursor.
    uint32_t readCentralHeader()
    {
        uint8_t b[kCentralHeaderSize];
        if (currentPos > centralEnd || centralEnd - currentPos < kCentralHeaderSize)
            return ZipErrOpen;
        if (!source->readAt(currentPos, b, sizeof b))
            return ZipErrRead;
        sys::ByteReader r(b, sizeof b);
        if (r.u32(0) != kCentralSignature)
            return ZipErrOpen;
        CentralHeader& h = current;
        h.versionMadeBy = r.u16(4);
        h.versionNeeded = r.u16(6);
        h.flags = r.u16(8);
        h.method = r.u16(10);
        h.dosDateTime = (uint32_t(r.u16(14)) << 16) | r.u16(12);
        h.crc = r.u32(16);
        h.compressedSize = r.u32(20);
        h.uncompressedSize = r.u32(24);
        h.nameLength = r.u16(28);
        h.extraLength = r.u16(30);
        h.commentLength = r.u16(32);
        h.diskStart = r.u16(34);
        h.internalAttributes = r.u16(36);
        h.externalAttributes = r.u32(38);
        h.localOffset = r.u32(42);
        // Summed in 64 bits over the fixed part, name, extra block and comment. Since the whole
        // record must fit, the next step of goTo() lands at centralEnd at the furthest.
        const uint64_t total = kCentralHeaderSize + uint64_t(h.nameLength) + h.extraLength + h.commentLength;
        if (centralEnd - currentPos < total)
            return ZipErrOpen;
        return ZipOk;
    }

    // Positions the cursor on entry index (0 <= index < entryCount).
    uint32_t goTo(int index)
    {
        // Records vary in length and can only be walked forwards: an earlier index starts again at
        // the first entry, the current index reads nothing, and a later one continues from here.
        if (currentIndex < 0 || index < currentIndex) {
            currentIndex = 0;
            currentPos = centralPos;
            if (uint32_t rc = readCentralHeader()) {
                currentIndex = -1;
                return rc;
            }
        }
        while (currentIndex < index) {
            // Uses the lengths of the entry being left, so it has to come before
            // readCentralHeader() replaces them.
            currentPos += kCentralHeaderSize + uint64_t(current.nameLength) + current.extraLength +
                          current.commentLength;
            ++currentIndex;
            if (uint32_t rc = readCentralHeader()) {
                // Makes the next call start from the first entry instead of trusting a half-read
                // header.
                currentIndex = -1;
                return rc;
            }
        }
        return ZipOk;
    }

    // Checks the current entry's local header against the central directory; on success
    // gives where its data starts and the local extra block's place and length.
    uint32_t checkLocalHeader(uint64_t& dataPos, uint64_t& extraPos, uint16_t& extraLength)
    {
        const CentralHeader& h = current;
        uint8_t b[kLocalHeaderSize];
        const uint64_t pos = uint64_t(h.localOffset) + bytesBefore;
        if (!source->readAt(pos, b, sizeof b))
            return ZipErrLocalHeader;
        sys::ByteReader r(b, sizeof b);
        if (r.u32(0) != kLocalSignature)
            return ZipErrLocalHeader;
        const uint16_t method = r.u16(8);
        // Only stored (0) and deflated entries can be extracted, and both headers must name the
        // same method.
        if (method != h.method || (method != 0 && method != Z_DEFLATED))
            return ZipErrLocalHeader;
        // With a data descriptor the CRC and sizes follow the data and the local header need not
        // state them; the central directory's values are then used unchecked against it.
        if (!(h.flags & kFlagDataDescriptor) &&
            (r.u32(14) != h.crc || r.u32(18) != h.compressedSize || r.u32(22) != h.uncompressedSize))
            return ZipErrLocalHeader;
        if (r.u16(26) != h.nameLength)
            return ZipErrLocalHeader;
        // Taken from the local header because its extra block may differ in length from the
        // central one; the data starts right behind it.
        extraLength = r.u16(28);
        extraPos = pos + kLocalHeaderSize + h.nameLength;
        // May still lie beyond the end of the source; sizesPlausible() tests that.
        dataPos = extraPos + extraLength;
        return ZipOk;
    }

    // Whether the current entry's sizes can be real for its data at dataPos: both fit an
    // int, the compressed data lies inside the archive, and the compressed data could
    // produce the uncompressed size.
    bool sizesPlausible(uint64_t dataPos) const
    {
        const CentralHeader& h = current;
        if (h.compressedSize > uint32_t(INT_MAX) || h.uncompressedSize > uint32_t(INT_MAX))
            return false;
        const uint64_t size = source->size();
        if (dataPos > size || size - dataPos < h.compressedSize)
            return false;
        // The encryption header counts as compressed data but yields no output. An encrypted
        // deflated entry of 100 bytes has 88 bytes of payload and may state at most 88 * 1032 =
        // 90816 bytes.
        uint64_t payload = h.compressedSize;
        if (h.flags & kFlagEncrypted) {
            if (payload < kEncryptionHeaderSize)
                return false;
            payload -= kEncryptionHeaderSize;
        }
        const uint64_t most = h.method == 0 ? payload : payload * kMaxDeflateRatio;
        return h.uncompressedSize <= most;
    }

    void closeEntry() { open.reset(); }

    // Builds the entry in a local object and stores it in open at the very end, so a failure on
    // the way releases everything and leaves no entry open. Apart from a wrong password, failures
    // are reported as ZipErrDecompress.
    uint32_t openEntry(int index)
    {
        closeEntry();
        if (goTo(index) != ZipOk)
            return ZipErrDecompress;
        uint64_t dataPos = 0, extraPos = 0;
        uint16_t extraLength = 0;
        if (checkLocalHeader(dataPos, extraPos, extraLength) != ZipOk || !sizesPlausible(dataPos))
            return ZipErrDecompress;

        auto e = std::make_unique<OpenEntry>();
        e->index = index;
        e->header = current;
        e->dataPos = dataPos;
        e->remainingIn = current.compressedSize;
        e->input.resize(kInputBufferSize);
        if (current.method == Z_DEFLATED) {
            // Negative window bits select raw deflate: ZIP data has no zlib header or trailer.
            if (inflateInit2(&e->stream, -MAX_WBITS) != Z_OK)
                return ZipErrDecompress;
            e->inflating = true;
        }
        e->crc = crc32(0L, Z_NULL, 0);
        if (current.flags & kFlagEncrypted) {
            e->cipher = std::make_unique<TraditionalCipher>(password);
            uint8_t head[kEncryptionHeaderSize];
            if (e->remainingIn < sizeof head || !source->readAt(e->dataPos, head, sizeof head))
                return ZipErrDecompress;
            // Besides giving the check byte, this brings the keys to the state needed for the
            // first payload byte.
            e->cipher->decrypt(head, sizeof head);
            e->dataPos += sizeof head;
            e->remainingIn -= sizeof head;
            // The check byte is normally the top byte of the CRC. With a data descriptor the high
            // byte of the DOS time stands in for it.
            const uint8_t check = (current.flags & kFlagDataDescriptor) ? uint8_t(current.dosDateTime >> 8)
                                                                         : uint8_t(current.crc >> 24);
            if (head[kEncryptionHeaderSize - 1] != check)
                return ZipErrPassword;
        }
        // Only the pointer moves. The z_stream stays at its address, which zlib's internal state
        // refers back to.
        open = std::move(e);
        return ZipOk;
    }

    // Fills up to size bytes of out from the open entry; returns the result code.
    uint32_t readEntry(uint8_t* out, uint32_t size)
    {
        OpenEntry& e = *open;
        const uint64_t target = std::min<uint64_t>(size, e.header.uncompressedSize);
        size_t inAvail = 0;
        const uint8_t* inPos = nullptr;
        bool streamEnded = false;
        while (e.produced < target && !streamEnded) {
            if (inAvail == 0) {
                if (e.remainingIn == 0)
                    break;
                const size_t n = size_t(std::min<uint64_t>(e.input.size(), e.remainingIn));
                // Leaving the loop here means fewer bytes than the target, which ends in
                // failRead() below.
                if (!source->readAt(e.dataPos, e.input.data(), n))
                    break;
                if (e.cipher)
                    e.cipher->decrypt(e.input.data(), n);
                e.dataPos += n;
                e.remainingIn -= n;
                inAvail = n;
                inPos = e.input.data();
            }
            uint8_t* dst = out + e.produced;
            size_t made = 0;
            if (!e.inflating) {
                made = size_t(std::min<uint64_t>(inAvail, target - e.produced));
                std::memcpy(dst, inPos, made);
                inPos += made;
                inAvail -= made;
            } else {
                const uint64_t room = target - e.produced;
                e.stream.next_in = const_cast<Bytef*>(inPos);
                e.stream.avail_in = uInt(inAvail);
                e.stream.next_out = dst;
                e.stream.avail_out = uInt(std::min<uint64_t>(room, UINT_MAX));
                // Z_BUF_ERROR with no output and no input left only means that more input is
                // needed: the next round refills, or stops when the entry has none. Other errors
                // end the extraction.
                const int z = inflate(&e.stream, Z_SYNC_FLUSH);
                made = size_t(e.stream.next_out - dst);
                inPos = e.stream.next_in;
                inAvail = e.stream.avail_in;
                if (z == Z_STREAM_END)
                    streamEnded = true;
                else if (z != Z_OK && !(z == Z_BUF_ERROR && made == 0 && inAvail == 0))
                    return failRead();
                else if (z == Z_BUF_ERROR)
                    continue;
            }
            // The CRC covers the uncompressed bytes, so it is taken after decryption and
            // inflation.
            e.crc = crc32(e.crc, dst, uInt(made));
            e.produced += made;
        }
        // Tested before the buffer size, so a buffer of exactly the entry's size succeeds, as does
        // an empty entry with a buffer of 0 bytes.
        if (e.produced == e.header.uncompressedSize) {
            // Every byte is there; a wrong CRC means corrupt data or a wrong password that
            // happened to pass the check byte.
            if (e.crc != e.header.crc)
                return failRead();
            return ZipOk;
        }
        // A 10-byte buffer for a 25-byte entry ends here: it holds the first 10 bytes, whose CRC
        // has not been checked.
        if (e.produced == size && e.produced > 0)
            return ZipErrBufferFull;
        if (size == 0)
            return ZipErrBufferFull;
        return failRead();
    }

    // Frees the entry before reporting, so callers must not touch a reference to it afterwards.
    uint32_t failRead()
    {
        closeEntry();
        return ZipErrDecompress;
    }
};

namespace {

void registerReader(ZipReader* r)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    liveReaders().insert(r);
}

// Finds the end-of-central-directory record: the last signature within the final 65,535
// bytes, read backwards in 1,024-byte blocks with 4 bytes of overlap.
bool findEndRecord(Source& src, uint64_t& found)
{
    const uint64_t size = src.size();
    const uint64_t span = std::min(kEndSearchSpan, size);
    uint8_t block[kEndSearchBlock + 4];
    // Starting at 4 makes each block reach 4 bytes into the one after it, so a signature across a
    // border is seen whole. A 22-byte archive gives back 22, pos 0 and n 22, and i runs from 18
    // down to 0.
    uint64_t back = 4;
    while (back < span) {
        back = std::min<uint64_t>(back + kEndSearchBlock, span);
        const uint64_t pos = size - back;
        const size_t n = size_t(std::min<uint64_t>(sizeof block, size - pos));
        if (!src.readAt(pos, block, n))
            return false;
        // Starts at n - 4, the last place where four bytes still fit.
        for (size_t i = n - 3; i-- > 0;) {
            if (sys::ByteReader(block, n).u32(i) == kEndSignature) {
                found = pos + i;
                return true;
            }
        }
    }
    return false;
}

uint32_t openFrom(ZipReader** out, std::unique_ptr<Source> src, const char* password)
{
    uint64_t endPos = 0;
    if (!findEndRecord(*src, endPos))
        return ZipErrOpen;
    uint8_t b[kEndRecordSize];
    if (!src->readAt(endPos, b, sizeof b))
        return ZipErrOpen;
    sys::ByteReader end(b, sizeof b);
    const uint16_t disk = end.u16(4);
    const uint16_t centralDisk = end.u16(6);
    const uint16_t entriesHere = end.u16(8);
    const uint16_t entriesTotal = end.u16(10);
    const uint32_t centralSize = end.u32(12);
    const uint32_t centralOffset = end.u32(16);
    // Archives split over several disks are refused.
    if (disk != 0 || centralDisk != 0 || entriesHere != entriesTotal)
        return ZipErrOpen;
    // Also keeps the subtraction for bytesBefore from wrapping.
    if (uint64_t(centralOffset) + centralSize > endPos)
        return ZipErrOpen;

    auto r = std::make_unique<ZipReader>();
    // Data may stand in front of the archive, and the stored offsets do not count it. With the end
    // record at 1500, offset 900 and size 100, 500 bytes come before and the directory starts at
    // 1400.
    r->bytesBefore = endPos - centralOffset - centralSize;
    r->centralPos = uint64_t(centralOffset) + r->bytesBefore;
    r->centralEnd = endPos;
    r->entryCount = entriesTotal;
    r->password = password ? password : "";
    r->source = std::move(src);
    *out = r.release();
    // From here on the public functions accept the pointer, and the caller owns it until
    // zipClose().
    registerReader(*out);
    return ZipOk;
}

} // namespace

const char* zipResultText(uint32_t result)
{
    switch (result) {
    case ZipOk: return "success";
    case ZipErrOpen: return "cannot open the file or not a readable ZIP archive";
    case ZipErrBufferFull: return "buffer filled before the end of the entry";
    case ZipErrLocalHeader: return "local header inconsistent with the central directory";
    case ZipErrRead: return "reading the archive failed";
    case ZipErrPassword: return "wrong password";
    case ZipErrArgument: return "bad argument";
    case ZipErrNotReader: return "not a ZIP reader";
    case ZipErrOpenedTwice: return "reader already open";
    case ZipErrDecompress: return "entry cannot be decompressed";
    default: return "unknown result";
    }
}

uint32_t zipOpen(ZipReader** reader, const char16_t* path, const char* password)
{
    if (!reader || !path)
        return ZipErrArgument;
    // The old value of *reader is looked up before it is overwritten, so the caller has to
    // initialise it, normally to null. Overwriting a live reader would lose it.
    if (isLive(*reader))
        return ZipErrOpenedTwice;
    *reader = nullptr;
    const std::string native = sys::utf16ToUtf8(path);
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ZipErrOpen;
    // The source owns the descriptor from here and closes it even when the archive is refused.
    return openFrom(reader, std::make_unique<FileSource>(fd), password);
}

uint32_t zipOpenMemory(ZipReader** reader, const void* data, size_t size, const char* password)
{
    // Null data with size 0 passes as an empty block, in which no end record is found.
    if (!reader || (!data && size))
        return ZipErrArgument;
    if (isLive(*reader))
        return ZipErrOpenedTwice;
    *reader = nullptr;
    return openFrom(reader, std::make_unique<MemorySource>(data, size), password);
}

uint32_t zipEntryInfo(ZipReader* r, int index, ZipEntryInfo* info)
{
    if (!r || !info)
        return ZipErrArgument;
    if (!isLive(r))
        return ZipErrNotReader;
    if (index < -1 || index >= r->entryCount)
        return ZipErrArgument;
    r->closeEntry();
    // Index -1 asks for the number of entries; info->index is the one field written.
    if (index == -1) {
        info->index = r->entryCount;
        return ZipOk;
    }
    if (index == r->cachedIndex) {
        *info = r->cached;
        return ZipOk;
    }
    if (uint32_t rc = r->goTo(index))
        return rc;
    const CentralHeader& h = r->current;

    uint8_t rawName[kMaxNameBytes];
    const size_t nameBytes = std::min<size_t>(h.nameLength, kMaxNameBytes);
    // A longer name is cut to the buffer, while the cursor still steps by the full stated length.
    if (!r->source->readAt(r->currentPos + kCentralHeaderSize, rawName, nameBytes))
        return ZipErrRead;
    uint64_t dataPos = 0, extraPos = 0;
    uint16_t extraLength = 0;
    // The timestamps are read from the local extra block, so its position has to be known first.
    if (uint32_t rc = r->checkLocalHeader(dataPos, extraPos, extraLength))
        return rc;
    std::vector<uint8_t> extra(extraLength);
    if (!r->source->readAt(extraPos, extra.data(), extra.size()))
        return ZipErrRead;
    // Refused before any caller allocates for them.
    if (!r->sizesPlausible(dataPos))
        return ZipErrOpen;

    ZipEntryInfo e;
    e.index = index;
    std::u16string name = sys::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(rawName), nameBytes));
    // An entry name is text of the archive, not a path of this system: a byte that is not
    // UTF-8 (kept by the conversion as U+DC80 ... U+DCFF) is shown as U+FFFD.
    for (char16_t& c : name)
        if (c >= 0xDC80 && c <= 0xDCFF)
            c = 0xFFFD;
    sanitiseName(name);
    const size_t units = std::min<size_t>(name.size(), ZipMaxName - 1);
    std::copy(name.begin(), name.begin() + long(units), e.name);
    e.name[units] = 0;
    e.attributes = attributesOf(h);
    // The DOS time serves for all three; the extended timestamp then replaces those it carries, so
    // this order must stay.
    e.writeTime = e.accessTime = e.creationTime = dosToFileTime(h.dosDateTime);
    applyExtendedTimestamp(extra.data(), extra.size(), e);
    e.compressedSize = int(h.compressedSize);
    e.uncompressedSize = int(h.uncompressedSize);

    // Reached only when every check has passed, so an entry that failed is examined again at the
    // next call.
    r->cached = e;
    r->cachedIndex = index;
    *info = e;
    return ZipOk;
}

uint32_t zipExtractToMemory(ZipReader* r, int index, void* buffer, uint32_t size)
{
    if (!r || (!buffer && size))
        return ZipErrArgument;
    if (!isLive(r))
        return ZipErrNotReader;
    if (index < 0 || index >= r->entryCount)
        return ZipErrArgument;
    // Each call opens the entry anew and starts at its first byte; a call after ZipErrBufferFull
    // does not continue where the last one stopped.
    if (uint32_t rc = r->openEntry(index))
        return rc;
    return r->readEntry(static_cast<uint8_t*>(buffer), size);
}

uint32_t zipClose(ZipReader* r)
{
    if (!r)
        return ZipErrArgument;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        // Taken out of the set under the lock before it is deleted, so of two calls with the same
        // pointer one deletes and the other gets ZipErrNotReader.
        if (!liveReaders().erase(r))
            return ZipErrNotReader;
    }
    // Releases an entry still open and the source along with the reader.
    delete r;
    return ZipOk;
}
