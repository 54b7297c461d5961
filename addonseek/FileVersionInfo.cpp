// Version resources through version.dll.
#include "addonseek/FileVersionInfo.h"

#include <cstdio>

#include "platform/module/module.h"
#include "platform/system/files.h"
#include "platform/version/version.h"

namespace addonseek {

namespace {

// version.dll of the 32-bit system directory, or of the system directory where there is
// no separate 32-bit one.
modules::Library loadVersionLibrary()
{
    std::string dir = sys::systemWow64Directory();
    if (dir.empty())
        dir = sys::systemDirectory();
    return modules::Library::load(dir + "/version.dll");
}

// Copies one string out of the version block. `out` changes only on success, and a string that is
// present but empty still counts as found.
bool queryString(version::VerQueryValueWFn query, const std::vector<uint8_t>& block,
                 const std::wstring& path, std::wstring& out)
{
    void* buffer = nullptr;
    uint32_t length = 0;
    if (!query(block.data(), path.c_str(), &buffer, &length) || !buffer)
        return false;
    const wchar_t* text = static_cast<const wchar_t*>(buffer);
    size_t n = 0;
    // Stops at the first zero or at the reported length, whichever comes first, so a terminator
    // counted in the length is not copied and a missing one does no harm.
    while (n < length && text[n])
        ++n;
    out.assign(text, n);
    return true;
}

} // namespace

// Loads the whole resource and its first translation. Each failure returns with valid_ still
// false, which makes value() answer "" from then on; valid_ is set only once block, language and
// code page are all in place.
KFileVersionInfo::KFileVersionInfo(const std::wstring& path)
{
    modules::Library lib = loadVersionLibrary();
    if (!lib)
        return;
    auto sizeFn = reinterpret_cast<version::GetFileVersionInfoSizeWFn>(lib.symbol("GetFileVersionInfoSizeW"));
    auto infoFn = reinterpret_cast<version::GetFileVersionInfoWFn>(lib.symbol("GetFileVersionInfoW"));
    auto queryFn = reinterpret_cast<version::VerQueryValueWFn>(lib.symbol("VerQueryValueW"));
    if (!sizeFn || !infoFn || !queryFn)
        return;
    uint32_t handle = 0;
    const uint32_t size = sizeFn(path.c_str(), &handle);
    if (size == 0)
        return;
    block_.assign(size, 0);
    if (!infoFn(path.c_str(), handle, size, block_.data())) {
        block_.clear();
        return;
    }
    void* buffer = nullptr;
    uint32_t length = 0;
    // One translation is two 16-bit words, language then code page, hence the minimum of 4 bytes.
    // Further translations in the list are ignored.
    if (!queryFn(block_.data(), L"\\VarFileInfo\\Translation", &buffer, &length) || !buffer || length < 4) {
        block_.clear();
        return;
    }
    const uint16_t* pair = static_cast<const uint16_t*>(buffer);
    language_ = pair[0];
    codePage_ = pair[1];
    valid_ = true;
}

KFileVersionInfo::~KFileVersionInfo() = default;

std::wstring KFileVersionInfo::value(const std::wstring& name) const
{
    if (!valid_)
        return std::wstring();
    // The constructor's library handle was local to it and only the block was kept, so the query
    // function is resolved again on each call.
    modules::Library lib = loadVersionLibrary();
    auto queryFn = reinterpret_cast<version::VerQueryValueWFn>(lib.symbol("VerQueryValueW"));
    if (!queryFn)
        return std::wstring();
    std::wstring out;
    if (queryString(queryFn, block_, name, out))
        return out;
    // Eight hex digits and the terminator fit in 16. Language 0x0409 with code page 0x04E4 gives
    // "040904E4", the name of the string table to look in.
    wchar_t table[16];
    std::swprintf(table, 16, L"%04X%04X", unsigned(language_), unsigned(codePage_));
    if (queryString(queryFn, block_, L"\\StringFileInfo\\" + std::wstring(table) + L"\\" + name, out))
        return out;
    return std::wstring();
}

} // namespace addonseek
