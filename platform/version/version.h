// Version resources: the version block of a PE file (.rsrc -> RT_VERSION -> VS_VERSIONINFO)
// and queries into it, with the behaviour of version.dll. A file without one, which is
// every ELF file, answers nothing (size 0, ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_BAD_EXE_FORMAT as last error).
//
// Query paths: "\" gives the fixed file info (VS_FIXEDFILEINFO), "\VarFileInfo\Translation"
// the translation table (pairs of 16-bit language and code page), and
// "\StringFileInfo\040904B0\ProductVersion" a string value. Names compare without regard
// to case; a string's length is in characters including its terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace version {

struct FixedFileInfo { // VS_FIXEDFILEINFO
    uint32_t dwSignature;      // 0xFEEF04BD
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;  // HIWORD major, LOWORD minor
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};

// GetFileVersionInfoSizeW: bytes the caller must give getFileVersionInfo; 0 when the file
// has no version block. `handle` (may be null) is set to 0.
uint32_t getFileVersionInfoSize(const std::string& path, uint32_t* handle);
// GetFileVersionInfoW: fills `data` (`size` bytes from getFileVersionInfoSize; a smaller
// buffer gets the block cut to fit, as on Windows).
bool getFileVersionInfo(const std::string& path, uint32_t handle, uint32_t size, void* data);
// VerQueryValueW on a block from getFileVersionInfo. String values come back as UTF-16
// (char16_t) pointers into the block; `length` is in characters for strings, in bytes
// otherwise. False when the path names nothing.
bool verQueryValue(const void* block, std::u16string_view subBlock, const void** buffer, uint32_t* length);
// The same with wchar_t paths and results: string values point at a wchar_t copy kept in
// the block's spare area (getFileVersionInfoSize counts room for it).
bool verQueryValueW(const void* block, const wchar_t* subBlock, void** buffer, uint32_t* length);

// The signatures of the "version.dll" exports (see platform/module/module.h), for callers
// that resolve them by name.
using GetFileVersionInfoSizeWFn = uint32_t (*)(const wchar_t* path, uint32_t* handle);
using GetFileVersionInfoWFn = int (*)(const wchar_t* path, uint32_t handle, uint32_t size, void* data);
using VerQueryValueWFn = int (*)(const void* block, const wchar_t* subBlock, void** buffer, uint32_t* length);
uint32_t GetFileVersionInfoSizeW(const wchar_t* path, uint32_t* handle);
int GetFileVersionInfoW(const wchar_t* path, uint32_t handle, uint32_t size, void* data);
int VerQueryValueW(const void* block, const wchar_t* subBlock, void** buffer, uint32_t* length);

// The version block of one file, read once.
class VersionInfo {
public:
    struct Translation {
        uint16_t language;
        uint16_t codePage;
    };

    // Reads `path`; isValid() tells whether it had a version block.
    explicit VersionInfo(const std::string& path);
    bool isValid() const { return !block_.empty(); }

    // The fixed file info, or null.
    const FixedFileInfo* fixedInfo() const;
    // "\VarFileInfo\Translation" entries, in order.
    std::vector<Translation> translations() const;
    // A query path as verQueryValue takes it, answered as UTF-8 text ("" when missing).
    std::string query(std::string_view subBlock, bool* found = nullptr) const;
    // The string `name` of table "LLLLCCCC" (e.g. "040904B0").
    std::string stringValue(std::string_view table, std::string_view name, bool* found = nullptr) const;
    // The string `name` in the first translation's table.
    std::string stringValue(std::string_view name, bool* found = nullptr) const;
    // File and product version as "major.minor.build.revision" from the fixed info.
    std::string fileVersion() const;
    std::string productVersion() const;

    const std::vector<uint8_t>& block() const { return block_; }

private:
    std::vector<uint8_t> block_;
};

// Low level, for the fuzz target and tools: the raw VS_VERSIONINFO resource of a PE image
// in memory. 0 for success; non-zero codes say what was missing or malformed.
int extractVersionResource(const uint8_t* image, size_t size, std::vector<uint8_t>& resource);

} // namespace version
