// Modules: LoadLibraryExW / GetProcAddress / FreeLibrary / SetDllDirectoryW /
// GetModuleFileNameW / GetModuleHandleW over dlopen. File names stay as the system names
// them: "photo.dll" is an ELF shared object with that name.
//
// Loading by path opens that file. A bare name (no '/') is searched in: the process-wide
// directory of setDllDirectory, the executable's directory, then the dynamic loader's own
// search (LD_LIBRARY_PATH, the cache). A name without any '.' gets ".dll" appended, as on
// Windows. Before an object is opened, those of its DT_NEEDED libraries that lie in the
// setDllDirectory directory (and, with LOAD_WITH_ALTERED_SEARCH_PATH, in the object's own
// directory) are loaded from there first, so a plugin's own dependencies are found beside
// it; they stay loaded as long as the object does.
//
// Two system modules are built in and need no file: "kernel32.dll" (GetCurrentPackageFamilyName)
// and "version.dll" (GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW), found
// by file name in any directory, so code that resolves them at run time keeps its steps.
// Their exports have the signatures declared in platform/system/package.h and
// platform/version/version.h (wchar_t strings).
#pragma once

#include <cstdint>
#include <string>

namespace modules {

struct ModuleRecord; // private
using HMODULE = ModuleRecord*;

constexpr uint32_t DONT_RESOLVE_DLL_REFERENCES = 0x1;
constexpr uint32_t LOAD_LIBRARY_AS_DATAFILE = 0x2;
constexpr uint32_t LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;

// LoadLibraryExW (flags 0: LoadLibraryW). Loading an object that is already loaded answers
// the same handle and counts one more reference. Null on failure, with the last error set
// (ERROR_MOD_NOT_FOUND for a missing file, ERROR_BAD_EXE_FORMAT for one dlopen refuses);
// lastLoadError() has the loader's text.
HMODULE loadLibrary(const std::string& nameOrPath, uint32_t flags = 0);
HMODULE loadLibrary(const std::wstring& nameOrPath, uint32_t flags = 0);
// UTF-16 paths (a QString's code units, as QString::toStdU16String gives them), turned
// back into the file's bytes by the round-trip-safe conversion of platform/system, so a
// path whose bytes are not UTF-8 loads the file it names.
HMODULE loadLibrary(const std::u16string& nameOrPath, uint32_t flags = 0);
std::string lastLoadError();

// GetProcAddress: null (and ERROR_PROC_NOT_FOUND) when the symbol is missing.
void* getProcAddress(HMODULE module, const char* name);
template <class F>
F getProc(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(getProcAddress(module, name));
}

// FreeLibrary: drops one reference; the object is closed with its last one. False for an
// unknown handle or a handle from getModuleHandle of an object this layer did not load.
bool freeLibrary(HMODULE module);

// SetDllDirectoryW: the process-wide search directory ("" or null: none). Not restored.
bool setDllDirectory(const std::string* directory);
bool setDllDirectory(const wchar_t* directory);
std::string getDllDirectory();

// GetModuleHandleW: a loaded object whose file name (the part after the last '/') equals
// `name` without regard to case (".dll" appended when `name` has no '.'), or whose full
// path equals `name`; no reference is added. Null `name`: the main program. Null when none.
HMODULE getModuleHandle(const char* name);
HMODULE getModuleHandle(const wchar_t* name);
// "Is a module of this file name loaded".
bool isModuleLoaded(const std::string& fileName);

// GetModuleFileNameW: the object's full path; null: the executable.
std::string moduleFileName(HMODULE module);
std::wstring moduleFileNameW(HMODULE module);
// The file of the object that contains `address` (dladdr), e.g. of one's own function:
// how a library finds its own module file. Always an absolute path: a library the loader
// found through a relative search path is taken against the working directory of the time
// it was loaded ("." and ".." folded, links kept); "" when that directory is unknown.
std::string moduleFileNameOf(const void* address);
// /proc/self/exe.
std::string executablePath();

// An owning handle: frees its module when it goes.
class Library {
public:
    Library() = default;
    explicit Library(HMODULE m) : module_(m) {}
    Library(Library&& o) noexcept : module_(o.release()) {}
    Library& operator=(Library&& o) noexcept
    {
        if (this != &o) {
            reset();
            module_ = o.release();
        }
        return *this;
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { reset(); }

    static Library load(const std::string& nameOrPath, uint32_t flags = 0)
    {
        return Library(loadLibrary(nameOrPath, flags));
    }
    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    void* symbol(const char* name) const { return module_ ? getProcAddress(module_, name) : nullptr; }
    HMODULE release()
    {
        HMODULE m = module_;
        module_ = nullptr;
        return m;
    }
    void reset()
    {
        if (module_)
            freeLibrary(module_);
        module_ = nullptr;
    }

private:
    HMODULE module_ = nullptr;
};

} // namespace modules
