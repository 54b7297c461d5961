// The registry stand-in: the hives HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, each one file
// in the registry export text format ("Windows Registry Editor Version 5.00"):
//
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/imgkit/registry/HKEY_CURRENT_USER.reg
//                       (default ~/.config/...)
//   HKEY_LOCAL_MACHINE  $IMGKIT_SYSTEM_ROOT/etc/imgkit/registry/HKEY_LOCAL_MACHINE.reg
//
// The environment is read at every call. Key and value names compare without regard to
// case and keep the case they were created with. Every read reads the file afresh, so it
// sees other processes' writes. Every write takes an exclusive lock (flock on the file
// "<hive>.reg.lock" beside it), re-reads the file, changes it and replaces it atomically
// (a temporary file "<hive>.reg.tmp-XXXXXX" renamed over it), so readers see the old or
// the new file, never a mix. A writer killed before its rename leaves its temporary file;
// the next writer of that hive removes it under the lock.
// A hive file that does not parse is never overwritten: writes to it fail with
// ERROR_REGISTRY_CORRUPT, reads answer from what parsed before the fault. A write keeps
// every value it does not touch as it was, down to value lines that are not valid UTF-8.
//
// A new current-user hive file is readable by its user only (mode 0600), a new machine
// hive by everyone (0644); an existing file keeps its mode.
//
// Hive files are written as UTF-8 without a byte-order mark; UTF-16LE files with a BOM
// (as Windows exports them) and UTF-8 files with or without BOM are read.
//
// There is one registry view: KEY_WOW64_32KEY and KEY_WOW64_64KEY are accepted and ignored.
//
// The calls keep the shape of their Windows models so calling code can keep its steps:
//
//   reg::Key key;
//   if (reg::openKey(reg::Key::localMachine(), "Software\\Tavrin\\Office\\6.0\\Common",
//                    reg::KEY_READ | reg::KEY_WOW64_32KEY, key) == reg::ERROR_SUCCESS) {
//       std::wstring root;
//       uint32_t type = 0;
//       if (reg::queryString(key, L"InstallRoot", root, &type, 260) == reg::ERROR_SUCCESS) ...
//   }                                                   // key closes itself
//
// Value data is held exactly as Windows holds it: REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ as
// UTF-16LE with terminators, REG_DWORD little-endian, REG_DWORD_BIG_ENDIAN big-endian,
// REG_QWORD little-endian, anything else as raw bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/errors.h"

namespace reg {

using sys::Status;
using sys::ERROR_SUCCESS;
using sys::ERROR_FILE_NOT_FOUND;
using sys::ERROR_ACCESS_DENIED;
using sys::ERROR_INVALID_HANDLE;
using sys::ERROR_INVALID_PARAMETER;
using sys::ERROR_MORE_DATA;
using sys::ERROR_NO_MORE_ITEMS;
using sys::ERROR_BAD_PATHNAME;
using sys::ERROR_CANTREAD;
using sys::ERROR_CANTWRITE;
using sys::ERROR_REGISTRY_CORRUPT;
using sys::ERROR_KEY_DELETED;
using sys::ERROR_UNSUPPORTED_TYPE;
using sys::ERROR_INVALID_DATA;
using sys::ERROR_NOACCESS;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_LITTLE_ENDIAN = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_LINK = 6;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Access rights. A key opened without KEY_SET_VALUE refuses setValue/deleteValue with
// ERROR_ACCESS_DENIED. createKey below a key does not look at the key's rights, as on
// Windows: a parent opened with KEY_READ or KEY_NOTIFY alone serves.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_CREATE_LINK = 0x0020;
constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
constexpr uint32_t KEY_WOW64_32KEY = 0x0200;
constexpr uint32_t DELETE_ACCESS = 0x00010000; // DELETE
constexpr uint32_t READ_CONTROL = 0x00020000;
constexpr uint32_t KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr uint32_t KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr uint32_t KEY_EXECUTE = KEY_READ;
constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;

// createKey dispositions.
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Longest key name component and value name Windows allows; longer ones are refused with
// ERROR_INVALID_PARAMETER.
constexpr size_t MAX_KEY_NAME = 255;
constexpr size_t MAX_VALUE_NAME = 16383;

enum class Hive { CurrentUser, LocalMachine };

// The file that holds `hive` for the process's own user (environment read now).
std::string hivePath(Hive hive);
// The file of the current-user hive of the user with this uid: the process's own user
// gets hivePath(CurrentUser); another user gets <home from the password database>
// /.config/imgkit/registry/HKEY_CURRENT_USER.reg (their XDG settings are not known here).
std::string userHivePath(uint32_t uid);
// "HKEY_CURRENT_USER" / "HKEY_LOCAL_MACHINE".
const char* hiveName(Hive hive);

struct KeyState; // private

// An open key (HKEY). Movable, closes itself. A default-made Key is invalid; every call on
// it answers ERROR_INVALID_HANDLE. The handle names the key by path: when another process
// deletes the key, calls on the handle answer ERROR_KEY_DELETED.
class Key {
public:
    Key();
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key();

    // The predefined root keys (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE), open with
    // KEY_ALL_ACCESS. HKEY_CURRENT_USER is the process's own user's hive, whatever the
    // calling thread impersonates; openCurrentUser() follows the thread.
    static const Key& currentUser();
    static const Key& localMachine();

    bool isValid() const { return state_ != nullptr; }
    // RegCloseKey. Closing a predefined key or an invalid one does nothing.
    Status close();

    Hive hive() const;
    // The key's path below its hive as it was asked for ("" for a root).
    std::string path() const;
    // The hive file this handle works on.
    std::string file() const;
    uint32_t access() const;

    const KeyState* state() const { return state_.get(); }

private:
    friend struct KeyAccess;
    std::shared_ptr<const KeyState> state_;
};

// RegOpenKeyExW: opens an existing key below `parent`; `subKey` is a backslash-separated
// path ("" reopens `parent`). Missing: ERROR_FILE_NOT_FOUND. A leading backslash or an
// empty component inside the path: ERROR_BAD_PATHNAME. Trailing backslashes are ignored
// ("Software\Example\\" is "Software\Example").
Status openKey(const Key& parent, std::string_view subKey, uint32_t access, Key& out);
Status openKey(const Key& parent, std::wstring_view subKey, uint32_t access, Key& out);

// RegCreateKeyExW: opens the key, creating it and every missing parent (one locked write).
// `disposition` (optional) answers REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
Status createKey(const Key& parent, std::string_view subKey, uint32_t access, Key& out,
                 uint32_t* disposition = nullptr);
Status createKey(const Key& parent, std::wstring_view subKey, uint32_t access, Key& out,
                 uint32_t* disposition = nullptr);

// RegOpenCurrentUser: the current-user hive of the user whose identity the calling thread
// has (security::ImpersonationScope and friends), as a root key.
Status openCurrentUser(uint32_t access, Key& out);

// RegDeleteKeyW: deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has,
// ERROR_FILE_NOT_FOUND when it is missing). RegDeleteTreeW: the key, its values and all
// its subkeys (an empty `subKey` deletes everything below `parent`, keeping `parent`).
Status deleteKey(const Key& parent, std::string_view subKey);
Status deleteKey(const Key& parent, std::wstring_view subKey);
Status deleteTree(const Key& parent, std::string_view subKey);
Status deleteTree(const Key& parent, std::wstring_view subKey);

// A typed value. `data` is held as Windows holds it (see the header's opening comment).
struct Value {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;

    static Value fromString(std::string_view utf8, uint32_t type = REG_SZ);
    static Value fromString(std::u16string_view text, uint32_t type = REG_SZ);
    static Value fromWString(std::wstring_view text, uint32_t type = REG_SZ);
    static Value fromMultiString(const std::vector<std::string>& utf8Items);
    static Value fromDword(uint32_t v);
    static Value fromDwordBigEndian(uint32_t v);
    static Value fromQword(uint64_t v);
    static Value fromBinary(const void* bytes, size_t size, uint32_t type = REG_BINARY);

    // The UTF-16 text up to the first terminator (an odd last byte is dropped), for any type.
    std::u16string text16() const;
    std::string text() const;      // UTF-8
    std::wstring wtext() const;
    // REG_MULTI_SZ items (up to the empty item that ends the list).
    std::vector<std::string> multiText() const;
    // REG_DWORD (little-endian) / REG_DWORD_BIG_ENDIAN (swapped): false for other types
    // or data shorter than 4 bytes. REG_QWORD: false unless 8 bytes.
    bool dword(uint32_t* v) const;
    bool qword(uint64_t* v) const;

    bool operator==(const Value& o) const { return type == o.type && data == o.data; }
    bool operator!=(const Value& o) const { return !(*this == o); }
};

// RegQueryValueExW: `name` "" is the key's default value. `type` and `size` (in bytes) may
// be null; with `data` null only type and size are answered. A buffer smaller than the
// data answers ERROR_MORE_DATA with the size needed in *size (nothing copied). A missing
// value: ERROR_FILE_NOT_FOUND, and *size 0 when `data` is null (with a buffer *size is
// left as it was), as on Windows.
Status queryValue(const Key& key, std::string_view name, uint32_t* type, void* data, uint32_t* size);
Status queryValue(const Key& key, std::wstring_view name, uint32_t* type, void* data, uint32_t* size);
// The whole value.
Status queryValue(const Key& key, std::string_view name, Value& out);
Status queryValue(const Key& key, std::wstring_view name, Value& out);

// A REG_SZ or REG_EXPAND_SZ value as text, taken as stored (references not expanded), cut
// at its first terminator. Other types answer ERROR_UNSUPPORTED_TYPE (the value's type is
// still put in *type). `bufferChars` is the caller's buffer in characters including the
// terminator, as a Windows caller would pass it: text that does not fit answers
// ERROR_MORE_DATA and `out` is left empty.
Status queryString(const Key& key, std::string_view name, std::string& out,
                   uint32_t* type = nullptr, size_t bufferChars = SIZE_MAX);
Status queryString(const Key& key, std::wstring_view name, std::wstring& out,
                   uint32_t* type = nullptr, size_t bufferChars = SIZE_MAX);
// A REG_DWORD value (ERROR_UNSUPPORTED_TYPE for other types).
Status queryDword(const Key& key, std::string_view name, uint32_t& out);

// RegSetValueExW: creates or replaces `name` (one locked write). Null `data` with a
// non-zero `size` answers ERROR_NOACCESS and stores nothing. REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ data whose (even) size leaves out the terminating zero gets one added, as
// Windows adds it ("ThisNeverBreaks" set with 30 bytes is stored as 32); other data is
// stored as given.
Status setValue(const Key& key, std::string_view name, uint32_t type, const void* data, uint32_t size);
Status setValue(const Key& key, std::wstring_view name, uint32_t type, const void* data, uint32_t size);
// A whole Value, stored exactly as it is (an unterminated string stays unterminated).
Status setValue(const Key& key, std::string_view name, const Value& value);
Status setValue(const Key& key, std::wstring_view name, const Value& value);

// RegDeleteValueW: ERROR_FILE_NOT_FOUND when missing.
Status deleteValue(const Key& key, std::string_view name);
Status deleteValue(const Key& key, std::wstring_view name);

// RegEnumKeyExW: the index-th subkey name (subkeys in case-insensitive name order);
// ERROR_NO_MORE_ITEMS past the end.
Status enumKey(const Key& key, uint32_t index, std::string& name);
Status enumKey(const Key& key, uint32_t index, std::wstring& name);
// RegEnumValueW: the index-th value (values in the order they were created); `value` may
// be null.
Status enumValue(const Key& key, uint32_t index, std::string& name, Value* value = nullptr);
Status enumValue(const Key& key, uint32_t index, std::wstring& name, Value* value = nullptr);

// RegQueryInfoKeyW: counts and the longest names (in characters) and data (in bytes).
struct KeyInfo {
    uint32_t subKeys = 0;
    uint32_t maxSubKeyLen = 0;
    uint32_t values = 0;
    uint32_t maxValueNameLen = 0;
    uint32_t maxValueLen = 0;
};
Status queryInfoKey(const Key& key, KeyInfo& info);

// Whole subtrees, used by imgkit-reg: every key below and including `key` with its values
// in the export text format (sections named with the full path, "[HKEY_...\\path]").
Status exportTree(const Key& key, std::string& regText);

// Whether the hive file `key` lives in parses: ERROR_SUCCESS (a missing file is an empty
// hive), or ERROR_REGISTRY_CORRUPT with the 1-based line of the first fault in *faultLine
// (0 when the fault is a section of the other hive). Reads answer from what parsed before
// a fault, so a key or value missing from such a hive may well be in the part after it.
Status checkHive(const Key& key, int* faultLine = nullptr);

// Imports a registry export text (sections of either hive, value and key deletions
// "[-...]" and "name"=-). The whole text is parsed first: a fault answers
// ERROR_INVALID_DATA with the 1-based line in *faultLine and writes nothing. Otherwise both
// hives are locked, read and changed in memory, and only when every step succeeded are
// the new files renamed into place; a hive file that does not parse fails the import with
// ERROR_REGISTRY_CORRUPT before anything is written. Deleting what does not exist is no
// fault.
Status importText(std::string_view regText, int* faultLine = nullptr);

} // namespace reg
