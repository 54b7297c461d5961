// Version resources of PE files: the resource section walk (PE -> .rsrc -> RT_VERSION) and
// the VS_VERSIONINFO tree queries of version.dll. Every read is bounds-checked against the
// data it came from; sizes are compared so they cannot overflow.
#include "platform/version/version.h"

#include <cstdio>
#include <cstring>

#include "platform/system/ByteReader.h"
#include "platform/system/errors.h"
#include "platform/system/files.h"
#include "platform/system/unicode.h"

namespace version {

namespace {

// Finds the version resource in a PE image and answers path queries on it. extractVersionResource
// follows the headers to the resource section and copies out the root node; getFileVersionInfo
// puts that copy into the caller's block and, given room, a wchar_t copy behind it. The queries
// receive no block size and go by the length in the root node, so the block must be filled first.
// verQueryValueW takes text from the wchar_t copy and other values from the raw bytes. VersionInfo
// owns such a block and fills it in its constructor.
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kMirrorMagic = 0x31574B49; // "IKW1"
constexpr uint32_t kRtVersion = 16;
constexpr size_t kMaxFile = 256u << 20;


// The subtraction cannot wrap because offset <= size is tested first. With size 100, offset 90 and
// length 20, 20 <= 10 fails, and no sum is formed that could overflow.
bool within(size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

struct Section {
    // The order differs from the section header in the file, where vsize comes before va and
    // rawSize before rawOffset; the initializer in extractVersionResource depends on it.
    uint32_t va, vsize, rawOffset, rawSize;
};

// Maps an RVA to a file offset of `length` readable bytes.
bool rvaToOffset(const std::vector<Section>& sections, size_t fileSize, uint32_t rva, uint32_t length, size_t* out)
{
    for (const Section& s : sections) {
        // Either size may be the larger: rawSize is padded to the file alignment, vsize can
        // include memory that has no bytes in the file.
        const uint32_t span = s.vsize > s.rawSize ? s.vsize : s.rawSize;
        if (rva < s.va || uint64_t(rva) - s.va >= span)
            continue;
        const uint64_t delta = uint64_t(rva) - s.va;
        // The section owns the address but the file lacks some of the bytes, so the search ends
        // here. With va 0x3000, rawOffset 0x1400 and enough raw data, RVA 0x3010 maps to 0x1410.
        if (delta + length > s.rawSize)
            return false;
        const uint64_t off = uint64_t(s.rawOffset) + delta;
        if (!within(fileSize, off, length))
            return false;
        *out = size_t(off);
        return true;
    }
    return false;
}

// One entry of a resource directory at `dirOffset` (relative to the resource section):
// the one with `id` when wanted >= 0, else the first. Answers OffsetToData.
bool pickEntry(const uint8_t* rsrc, size_t rsrcSize, uint32_t dirOffset, int64_t wanted, uint32_t* target)
{
    // A directory header is 16 bytes and ends with the two entry counts, named entries first, then
    // numbered ones.
    if (!within(rsrcSize, dirOffset, 16))
        return false;
    sys::ByteReader r(rsrc, rsrcSize);
    const uint32_t named = r.u16(dirOffset + 12);
    const uint32_t ids = r.u16(dirOffset + 14);
    const uint64_t count = uint64_t(named) + ids;
    // Checks the whole entry table at once, so the loop needs no test per entry. Two 16-bit counts
    // times 8 stay far within 64 bits.
    if (!within(rsrcSize, uint64_t(dirOffset) + 16, count * 8))
        return false;
    const size_t entries = size_t(dirOffset) + 16;
    bool haveFirst = false;
    uint32_t first = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t name = r.u32(entries + i * 8);
        const uint32_t data = r.u32(entries + i * 8 + 4);
        if (!haveFirst) {
            haveFirst = true;
            first = data;
        }
        // A set top bit marks an entry named by a string, whose other bits are an offset and must
        // not be compared with an ID.
        if (wanted >= 0 && !(name & 0x80000000u) && name == uint32_t(wanted)) {
            *target = data;
            return true;
        }
    }
    if (wanted >= 0 && wanted == kRtVersion)
        return false; // the type must match; names and languages may be any
    // Reached when any entry will do or the wanted one is absent, so for IDs other than kRtVersion
    // `wanted` is a preference. An empty directory has nothing to offer.
    if (!haveFirst)
        return false;
    *target = first;
    return true;
}

// ---- the VS_VERSIONINFO tree --------------------------------------------------------

struct NodeView {
    size_t offset = 0;   // of wLength within the block
    uint16_t length = 0; // wLength
    // In UTF-16 units when type is 1, otherwise in bytes; valueBytes holds the size converted to
    // bytes.
    uint16_t valueLength = 0;
    // 1 means text; every other number is handled as binary.
    uint16_t type = 0;
    size_t keyOffset = 0; // UTF-16 key start
    // Without the terminating null.
    size_t keyChars = 0;
    size_t valueOffset = 0;
    // Already cut to the node, so valueOffset + valueBytes never passes end.
    size_t valueBytes = 0;
    // Equal to end when the node has no room for children.
    size_t childrenOffset = 0;
    // One past the node's last byte, before any padding that follows it.
    size_t end = 0;
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
size_t align4(size_t v) { return (v + 3) & ~size_t(3); }

// Parses the node at `offset`, which must lie wholly below `limit`, the end of its parent. Offsets
// count from the block's start, and so does the alignment. For the root with key VS_VERSION_INFO,
// the key starts at 6, its null is at 36, the value starts at align4(38) = 40, and a 52-byte value
// puts the children at 92. On failure n may be partly filled.
bool readNode(const uint8_t* block, size_t blockSize, size_t offset, size_t limit, NodeView& n)
{
    if (limit > blockSize || offset > limit || limit - offset < 6)
        return false;
    sys::ByteReader r(block, blockSize);
    n.offset = offset;
    n.length = r.u16(offset);
    n.valueLength = r.u16(offset + 2);
    n.type = r.u16(offset + 4);
    // The minimum of 6 also guarantees progress in findChild: a zero length would leave it at the
    // same offset forever.
    if (n.length < 6 || n.length > limit - offset)
        return false;
    n.end = offset + n.length;
    n.keyOffset = offset + 6;
    size_t p = n.keyOffset;
    while (true) {
        // The key must end with a null inside the node; a key running to the end without one makes
        // the node invalid.
        if (p + 2 > n.end)
            return false;
        if (r.u16(p) == 0)
            break;
        p += 2;
    }
    n.keyChars = (p - n.keyOffset) / 2;
    n.valueOffset = align4(p + 2);
    n.valueBytes = n.type == 1 ? size_t(n.valueLength) * 2 : n.valueLength;
    // A node may stop right after its key. With end 38 the aligned value offset would be 40, so
    // the value becomes empty at 38.
    if (n.valueOffset > n.end) {
        n.valueOffset = n.end;
        n.valueBytes = 0;
    }
    if (n.valueBytes > n.end - n.valueOffset)
        n.valueBytes = n.end - n.valueOffset; // a cut value (some writers count characters wrong)
    n.childrenOffset = align4(n.valueOffset + n.valueBytes);
    if (n.childrenOffset > n.end)
        n.childrenOffset = n.end;
    return true;
}

// Compares unit by unit, ignoring case, so a table name matches with hex digits in either case. n
// must come from readNode, which has bounded the key by n.end.
bool keyEquals(const uint8_t* block, const NodeView& n, std::u16string_view name)
{
    if (n.keyChars != name.size())
        return false;
    sys::ByteReader r(block, n.end);
    for (size_t i = 0; i < n.keyChars; ++i) {
        const char16_t c = char16_t(r.u16(n.keyOffset + 2 * i));
        if (c != name[i] && sys::foldCase(c) != sys::foldCase(name[i]))
            return false;
    }
    return true;
}

// Scans the direct children in file order; the first matching key wins over later duplicates. One
// malformed child ends the search, since without its length the next one cannot be located.
bool findChild(const uint8_t* block, size_t blockSize, const NodeView& parent, std::u16string_view name, NodeView& out)
{
    size_t p = parent.childrenOffset;
    while (p + 6 <= parent.end) {
        NodeView c;
        if (!readNode(block, blockSize, p, parent.end, c))
            return false;
        if (keyEquals(block, c, name)) {
            out = c;
            return true;
        }
        // Siblings start on 4-byte boundaries, while a node's length does not count the padding
        // after it.
        p = align4(c.end);
    }
    return false;
}

// Walks `path` ("\StringFileInfo\040904B0\ProductVersion"); the root is the block's node.
bool walk(const uint8_t* block, size_t blockSize, std::u16string_view path, NodeView& out)
{
    NodeView n;
    if (!readNode(block, blockSize, 0, blockSize, n))
        return false;
    size_t i = 0;
    // Each round descends one level. Runs of backslashes count as one separator, and an empty path
    // or a lone backslash leaves n at the root, whose value is the fixed file information.
    while (i < path.size()) {
        while (i < path.size() && path[i] == u'\\')
            ++i;
        if (i >= path.size())
            break;
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = path.size();
        NodeView c;
        if (!findChild(block, blockSize, n, path.substr(i, j - i), c))
            return false;
        n = c;
        i = j;
    }
    out = n;
    return true;
}

// The caller holds at least the node's first two bytes.
size_t rootLength(const void* block) { return sys::ByteReader(static_cast<const uint8_t*>(block), 2).u16(0); }

// Aligned so that the header and the wchar_t units behind it sit on 4-byte boundaries relative to
// the block.
size_t mirrorOffset(size_t raw) { return align4(raw); }

// Shared by the size and the data call, so both read and parse the file anew. On failure it sets
// the last error; a file above kMaxFile is meant to fail in readWholeFile and is then reported as
// not found.
bool resourceOf(const std::string& path, std::vector<uint8_t>& resource)
{
    std::vector<uint8_t> image;
    if (!sys::readWholeFile(path, image, kMaxFile)) {
        sys::setLastError(sys::ERROR_FILE_NOT_FOUND);
        return false;
    }
    const int r = extractVersionResource(image.data(), image.size(), resource);
    if (r != 0) {
        // Only result 1 means the file is no usable PE image; a missing and a malformed version
        // resource are reported alike.
        sys::setLastError(r == 1 ? sys::ERROR_BAD_EXE_FORMAT : sys::ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace

// Returns 0 on success, 1 when the headers are not those of a PE image, 2 when no version resource
// is reached, and 3 when its data cannot be mapped or is not a VS_VERSION_INFO node. `resource` is
// empty unless the result is 0.
int extractVersionResource(const uint8_t* image, size_t size, std::vector<uint8_t>& resource)
{
    resource.clear();
    // 64 bytes is the DOS header, whose last field at 0x3C holds the offset of the PE signature.
    if (!image || size < 64 || image[0] != 'M' || image[1] != 'Z')
        return 1;
    sys::ByteReader img(image, size);
    const uint32_t peOffset = img.u32(0x3C);
    // 24 bytes cover the 4-byte signature and the 20-byte COFF header read next.
    if (!within(size, peOffset, 24) || std::memcmp(image + peOffset, "PE\0\0", 4) != 0)
        return 1;
    const size_t coff = size_t(peOffset) + 4;
    const uint16_t sectionCount = img.u16(coff + 2);
    const uint16_t optSize = img.u16(coff + 16);
    const uint64_t optOffset = uint64_t(peOffset) + 24;
    if (!within(size, optOffset, optSize) || optSize < 2)
        return 1;
    const size_t opt = size_t(optOffset);
    const uint16_t magic = img.u16(opt);
    size_t countField, dirField;
    // PE32 and PE32+ differ in the width of some optional header fields, which moves the directory
    // count from 92 to 108 and the table from 96 to 112.
    if (magic == 0x10B) {
        countField = 92;
        dirField = 96;
    } else if (magic == 0x20B) {
        countField = 108;
        dirField = 112;
    } else {
        return 1;
    }
    if (optSize < countField + 4)
        return 2;
    const uint32_t dirCount = img.u32(opt + countField);
    // The resource directory is entry 2, so three 8-byte entries must exist, both by count and by
    // header size. It starts at dirField + 16: its RVA first, then its size.
    if (dirCount < 3 || optSize < dirField + 3 * 8)
        return 2;
    const uint32_t rsrcRva = img.u32(opt + dirField + 16);
    const uint32_t rsrcSize = img.u32(opt + dirField + 20);
    if (rsrcRva == 0 || rsrcSize < 16)
        return 2;
    const uint64_t sectionTable = optOffset + optSize;
    if (!within(size, sectionTable, uint64_t(sectionCount) * 40))
        return 1;
    std::vector<Section> sections;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const size_t s = size_t(sectionTable) + size_t(i) * 40;
        // In header order these are the fields at 8 vsize, 12 va, 16 rawSize and 20 rawOffset.
        sections.push_back(Section{img.u32(s + 12), img.u32(s + 8), img.u32(s + 20), img.u32(s + 16)});
    }
    size_t rsrcOffset = 0;
    // The directory may be shorter in the file than its declared size; take what is there.
    uint32_t rsrcAvail = rsrcSize;
    // Halves the size until the range maps: with 0x1000 declared and 0x900 in the file, 0x800 is
    // used. Entries past that point then count as out of range.
    while (rsrcAvail >= 16 && !rvaToOffset(sections, size, rsrcRva, rsrcAvail, &rsrcOffset))
        rsrcAvail /= 2;
    if (rsrcAvail < 16)
        return 2;
    const uint8_t* rsrc = image + rsrcOffset;
    uint32_t e = 0;
    // The tree has three levels: type, name, language. The top bit of a target marks a
    // subdirectory, so it must be set after the first two picks and clear after the third, which
    // leads to the data entry.
    if (!pickEntry(rsrc, rsrcAvail, 0, kRtVersion, &e) || !(e & 0x80000000u))
        return 2;
    if (!pickEntry(rsrc, rsrcAvail, e & 0x7FFFFFFFu, 1, &e) || !(e & 0x80000000u))
        return 2;
    if (!pickEntry(rsrc, rsrcAvail, e & 0x7FFFFFFFu, -1, &e) || (e & 0x80000000u))
        return 2;
    if (!within(rsrcAvail, e, 16))
        return 2;
    sys::ByteReader rsrcReader(rsrc, rsrcAvail);
    // The data entry holds an RVA of the image, not an offset in the section, hence the second
    // mapping through the section table.
    const uint32_t dataRva = rsrcReader.u32(e);
    const uint32_t dataSize = rsrcReader.u32(size_t(e) + 4);
    size_t dataOffset = 0;
    if (dataSize < 6 || !rvaToOffset(sections, size, dataRva, dataSize, &dataOffset))
        return 3;
    const uint8_t* data = image + dataOffset;
    NodeView root;
    if (!readNode(data, dataSize, 0, dataSize, root) || !keyEquals(data, root, u"VS_VERSION_INFO"))
        return 3;
    // Takes the length the root states rather than dataSize, which may include padding. readNode
    // has checked that it does not exceed dataSize.
    resource.assign(data, data + root.length);
    return 0;
}

// Returns the block size to allocate, or 0 with the last error set by resourceOf. A resource of
// 100 bytes with a 4-byte wchar_t needs 100 + 8 + 50 * 4 = 308.
uint32_t getFileVersionInfoSize(const std::string& path, uint32_t* handle)
{
    if (handle)
        *handle = 0;
    std::vector<uint8_t> resource;
    if (!resourceOf(path, resource))
        return 0;
    // The block, then room for the wchar_t copy that verQueryValueW hands out.
    const uint64_t total = mirrorOffset(resource.size()) + 8 + uint64_t(resource.size() / 2) * sizeof(wchar_t);
    return total > 0xFFFFFFFFu ? 0 : uint32_t(total);
}

// Fills the block with the raw resource and, when `size` has room for it, the wchar_t copy. A
// smaller buffer still succeeds with a shortened resource. Bytes not written stay zero.
bool getFileVersionInfo(const std::string& path, uint32_t /*handle*/, uint32_t size, void* data)
{
    if (!data || size == 0) {
        sys::setLastError(sys::ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<uint8_t> resource;
    if (!resourceOf(path, resource))
        return false;
    auto* out = static_cast<uint8_t*>(data);
    std::memset(out, 0, size);
    const size_t copy = resource.size() < size ? resource.size() : size;
    std::memcpy(out, resource.data(), copy);
    if (copy < resource.size()) {
        // Cut to fit, with the root's length cut likewise so queries stay inside.
        const uint16_t len = uint16_t(copy & ~size_t(1));
        out[0] = uint8_t(len);
        if (copy > 1)
            out[1] = uint8_t(len >> 8);
        return true;
    }
    const size_t mirror = mirrorOffset(resource.size());
    const uint64_t need = uint64_t(mirror) + 8 + uint64_t(resource.size() / 2) * sizeof(wchar_t);
    if (need <= size) {
        const uint32_t magic = kMirrorMagic;
        const uint32_t raw = uint32_t(resource.size());
        std::memcpy(out + mirror, &magic, 4);
        std::memcpy(out + mirror + 4, &raw, 4);
        sys::ByteReader units(resource.data(), resource.size());
        for (size_t i = 0; i + 1 < resource.size(); i += 2) {
            // Every 16-bit unit gets one wchar_t, whether text or binary, so a raw offset converts
            // to a copy offset by a fixed factor. A surrogate pair stays two elements.
            const wchar_t w = wchar_t(units.u16(i));
            std::memcpy(out + mirror + 8 + (i / 2) * sizeof(wchar_t), &w, sizeof w);
        }
    }
    return true;
}

// Points *buffer into the block, so the result lives only as long as the block. Length is in
// UTF-16 units for text and in bytes otherwise. On failure neither output is written.
bool verQueryValue(const void* block, std::u16string_view subBlock, const void** buffer, uint32_t* length)
{
    if (!block || !buffer || !length)
        return false;
    const auto* b = static_cast<const uint8_t*>(block);
    NodeView n;
    if (!walk(b, rootLength(block), subBlock, n))
        return false;
    // An existing string without characters is a success with length 0; an empty binary node
    // counts as not found.
    if (n.valueBytes == 0 && n.type == 1) {
        static const char16_t empty[1] = {0};
        *buffer = empty;
        *length = 0;
        return true;
    }
    if (n.valueBytes == 0)
        return false;
    *buffer = b + n.valueOffset;
    *length = n.type == 1 ? uint32_t(n.valueBytes / 2) : uint32_t(n.valueBytes);
    return true;
}

bool verQueryValueW(const void* block, const wchar_t* subBlock, void** buffer, uint32_t* length)
{
    if (!block || !subBlock || !buffer || !length)
        return false;
    const auto* b = static_cast<const uint8_t*>(block);
    const std::u16string path = sys::wideToUtf16(subBlock);
    NodeView n;
    if (!walk(b, rootLength(block), path, n))
        return false;
    // Binary values keep their byte layout and come straight from the raw resource; only text
    // needs the wchar_t copy.
    if (n.type != 1) {
        if (n.valueBytes == 0)
            return false;
        *buffer = const_cast<uint8_t*>(b + n.valueOffset);
        *length = uint32_t(n.valueBytes);
        return true;
    }
    const size_t raw = rootLength(block);
    const size_t mirror = mirrorOffset(raw);
    uint32_t magic = 0, mirroredRaw = 0;
    std::memcpy(&magic, b + mirror, 4);
    std::memcpy(&mirroredRaw, b + mirror + 4, 4);
    // The stored length must match the root's as well as the magic, so text is handed out only for
    // a copy made from a resource of this length.
    if (magic != kMirrorMagic || mirroredRaw != raw)
        return false;
    static wchar_t empty[1] = {0};
    if (n.valueBytes == 0) {
        *buffer = empty;
        *length = 0;
        return true;
    }
    *buffer = const_cast<uint8_t*>(b + mirror + 8 + (n.valueOffset / 2) * sizeof(wchar_t));
    *length = uint32_t(n.valueBytes / 2);
    return true;
}

uint32_t GetFileVersionInfoSizeW(const wchar_t* path, uint32_t* handle)
{
    // A null path answers 0 before anything is read, and *handle is then left as it was.
    return path ? getFileVersionInfoSize(sys::wideToUtf8(path), handle) : 0;
}

int GetFileVersionInfoW(const wchar_t* path, uint32_t handle, uint32_t size, void* data)
{
    return path && getFileVersionInfo(sys::wideToUtf8(path), handle, size, data) ? 1 : 0;
}

int VerQueryValueW(const void* block, const wchar_t* subBlock, void** buffer, uint32_t* length)
{
    return verQueryValueW(block, subBlock, buffer, length) ? 1 : 0;
}

// ---- VersionInfo ------------------------------------------------------------------

VersionInfo::VersionInfo(const std::string& path)
{
    // The file is read once for the size and again for the data. Failure of either step leaves
    // block_ empty.
    const uint32_t size = getFileVersionInfoSize(path, nullptr);
    if (size == 0)
        return;
    block_.resize(size);
    if (!getFileVersionInfo(path, 0, size, block_.data()))
        block_.clear();
}

// The result points into block_ and must not outlive this object. Null when the root value is too
// short, misaligned for the struct or lacks the signature.
const FixedFileInfo* VersionInfo::fixedInfo() const
{
    const void* p = nullptr;
    uint32_t len = 0;
    if (!isValid() || !verQueryValue(block_.data(), u"\\", &p, &len) || len < sizeof(FixedFileInfo))
        return nullptr;
    if (reinterpret_cast<uintptr_t>(p) % alignof(FixedFileInfo) != 0)
        return nullptr;
    const auto* f = static_cast<const FixedFileInfo*>(p);
    return f->dwSignature == kFixedSignature ? f : nullptr;
}

std::vector<VersionInfo::Translation> VersionInfo::translations() const
{
    std::vector<Translation> out;
    const void* p = nullptr;
    uint32_t len = 0;
    if (!isValid() || !verQueryValue(block_.data(), u"\\VarFileInfo\\Translation", &p, &len))
        return out;
    sys::ByteReader r(static_cast<const uint8_t*>(p), len);
    // Each entry is two 16-bit numbers, language then code page; an incomplete entry at the end is
    // dropped.
    for (uint32_t i = 0; i + 4 <= len; i += 4)
        out.push_back(Translation{r.u16(i), r.u16(i + 2)});
    return out;
}

std::string VersionInfo::query(std::string_view subBlock, bool* found) const
{
    if (found)
        *found = false;
    const void* p = nullptr;
    uint32_t len = 0;
    if (!isValid() || !verQueryValue(block_.data(), sys::utf8ToUtf16(subBlock), &p, &len))
        return {};
    // Set before the text is read, so an existing but empty string can be told from a missing one.
    if (found)
        *found = true;
    std::u16string text;
    sys::ByteReader r(static_cast<const uint8_t*>(p), size_t(len) * 2);
    for (uint32_t i = 0; i < len; ++i) {
        const char16_t c = char16_t(r.u16(2 * size_t(i)));
        // The stated length may include the terminator; the text ends at the first null.
        if (c == 0)
            break;
        text += c;
    }
    return sys::utf16ToUtf8(text);
}

std::string VersionInfo::stringValue(std::string_view table, std::string_view name, bool* found) const
{
    return query("\\StringFileInfo\\" + std::string(table) + "\\" + std::string(name), found);
}

// Uses the table of the first translation only. Without a translation list the value counts as not
// found, even if string tables exist.
std::string VersionInfo::stringValue(std::string_view name, bool* found) const
{
    const auto t = translations();
    if (t.empty()) {
        if (found)
            *found = false;
        return {};
    }
    char table[16];
    // Language 0x0409 with code page 0x04B0 gives "040904B0", the key of the string table.
    std::snprintf(table, sizeof table, "%04X%04X", t[0].language, t[0].codePage);
    return stringValue(table, name, found);
}

namespace {
// Each word packs two 16-bit parts, the high one first: 0x000A0000 and 0x4A610001 give
// "10.0.19041.1".
std::string fourPart(uint32_t ms, uint32_t ls)
{
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}
} // namespace

// Comes from the binary fixed information, not from the FileVersion string, which may differ.
// Empty when fixedInfo has none.
std::string VersionInfo::fileVersion() const
{
    const FixedFileInfo* f = fixedInfo();
    return f ? fourPart(f->dwFileVersionMS, f->dwFileVersionLS) : std::string();
}

std::string VersionInfo::productVersion() const
{
    const FixedFileInfo* f = fixedInfo();
    return f ? fourPart(f->dwProductVersionMS, f->dwProductVersionLS) : std::string();
}

} // namespace version
