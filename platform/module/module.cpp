// Module loading over dlopen, with the search rules and built-in system modules of
// module.h. Records are kept per loaded object so that loading twice answers one handle.
#include "platform/module/module.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/errors.h"
#include "platform/system/files.h"
#include "platform/system/package.h"
#include "platform/system/unicode.h"
#include "platform/version/version.h"

namespace modules {

// One name-to-address entry of a built-in module. getProcAddress walks these tables in place of
// dlsym.
struct Export {
    const char* name;
    void* address;
};

// What an HMODULE points to. A record takes one of three forms: an object opened with dlopen (dl
// set), a built-in module (builtin set), or a file loaded as data, where both are null and only
// the path means anything.
struct ModuleRecord {
    std::string path;
    // Holds exactly one dlopen reference however high refs climbs, so a single dlclose when the
    // record goes is enough.
    void* dl = nullptr;
    // The table's address also identifies the module: lookups compare this pointer, not the
    // table's contents.
    const std::vector<Export>* builtin = nullptr;
    // References handed out by this layer, separate from the loader's own count. A listed record
    // can reach zero only if it is built in.
    int refs = 0;
    bool ours = true; // loaded through loadLibrary (getModuleHandle records are not)
    // Each entry stands for one counted reference on that module. The same handle may appear more
    // than once, and freeLocked gives each entry back separately.
    std::vector<HMODULE> deps;
};

namespace {

// Guards g_records, the records in it and g_dllDirectory. It is not recursive, so code that
// already holds it must use loadLocked and freeLocked rather than the public functions.
std::mutex g_mutex;
// Never destroyed: records live to the end of the process, as module handles do.
std::vector<ModuleRecord*>& g_records = *new std::vector<ModuleRecord*>;
// Empty means no extra directory. setDllDirectory strips trailing slashes, keeping a lone "/"
// intact.
std::string g_dllDirectory;
// Kept per thread, so one thread's failure does not replace another's text. It is not cleared on
// success: after a good load it still holds the text of an earlier failure.
thread_local std::string t_loadError;

int32_t packageFamilyName(uint32_t* length, wchar_t* buffer) { return sys::getCurrentPackageFamilyNameW(length, buffer); }

// The function-local static gives the table one fixed address for the whole process, which the
// comparisons with ModuleRecord::builtin depend on.
const std::vector<Export>& kernel32Exports()
{
    static const std::vector<Export> e = {
        {"GetCurrentPackageFamilyName", reinterpret_cast<void*>(&packageFamilyName)},
    };
    return e;
}

const std::vector<Export>& versionExports()
{
    static const std::vector<Export> e = {
        {"GetFileVersionInfoSizeW", reinterpret_cast<void*>(&version::GetFileVersionInfoSizeW)},
        {"GetFileVersionInfoW", reinterpret_cast<void*>(&version::GetFileVersionInfoW)},
        {"VerQueryValueW", reinterpret_cast<void*>(&version::VerQueryValueW)},
    };
    return e;
}

// Folds ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters pass through unchanged.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

std::string baseName(const std::string& p)
{
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "/a/b" gives "/a", "/b" gives "/", and a name without a slash gives an empty string.
std::string dirName(const std::string& p)
{
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : p.substr(0, slash);
}

// ".dll" is appended to a name without any '.'; a trailing '.' means "no extension".
std::string withExtension(std::string name)
{
    // Only the last path component decides, so a dot in a directory name does not count:
    // "/a.b/photo" becomes "/a.b/photo.dll", "photo." becomes "photo", and "photo.so" stays as it
    // is.
    const std::string base = baseName(name);
    if (base.find('.') == std::string::npos)
        return name + ".dll";
    if (!base.empty() && base.back() == '.')
        name.pop_back();
    return name;
}

// The directory and the letter case are ignored, so "/tmp/Version.DLL" also answers the built-in
// table. Null means the name has to be looked for as a real file.
const std::vector<Export>* builtinFor(const std::string& fileName)
{
    const std::string b = lower(baseName(fileName));
    if (b == "kernel32.dll")
        return &kernel32Exports();
    if (b == "version.dll")
        return &versionExports();
    return nullptr;
}

// stat follows symbolic links, so a link to a regular file counts, while a directory or a dangling
// link does not.
bool isFile(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the loader's own name for the object, which shows where a bare name was found by the
// loader's search. The main program's entry has an empty name there, and the answer is then empty
// too.
std::string realPathOf(void* dl)
{
    link_map* lm = nullptr;
    if (dl && dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && *lm->l_name)
        return lm->l_name;
    return {};
}

// The DT_NEEDED names of an ELF file (64- or 32-bit, little-endian); empty when unreadable.
std::vector<std::string> neededOf(const std::string& path)
{
    std::vector<std::string> out;
    // Mapped when large: only the headers and the dynamic section are touched.
    sys::FileBytes bytes;
    if (!bytes.open(path))
        return out;
    const std::basic_string_view<uint8_t> d(bytes.data(), bytes.size());
    auto has = [&](uint64_t off, uint64_t len) { return off <= d.size() && len <= d.size() - off; };
    auto u16 = [&](uint64_t o) { return uint64_t(d[o] | (d[o + 1] << 8)); };
    auto u32 = [&](uint64_t o) { return uint64_t(d[o]) | uint64_t(d[o + 1]) << 8 | uint64_t(d[o + 2]) << 16 | uint64_t(d[o + 3]) << 24; };
    auto u64 = [&](uint64_t o) { return u32(o) | (u32(o + 4) << 32); };
    if (!has(0, 52) || std::memcmp(d.data(), "\x7f" "ELF", 4) != 0 || d[5] != 1)
        return out;
    const bool is64 = d[4] == 2;
    if (is64 && !has(0, 64))
        return out;
    const uint64_t phoff = is64 ? u64(32) : u32(28);
    const uint64_t phentsize = is64 ? u16(54) : u16(42);
    const uint64_t phnum = is64 ? u16(56) : u16(44);
    struct Seg {
        uint64_t type, offset, vaddr, filesz;
    };
    std::vector<Seg> segs;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t o = phoff + i * phentsize;
        if (!has(o, is64 ? 56 : 32))
            return out;
        if (is64)
            segs.push_back({u32(o), u64(o + 8), u64(o + 16), u64(o + 32)});
        else
            segs.push_back({u32(o), u32(o + 4), u32(o + 8), u32(o + 16)});
    }
    auto vaToOff = [&](uint64_t va, uint64_t* off) {
        for (const Seg& s : segs)
            if (s.type == 1 && va >= s.vaddr && va - s.vaddr < s.filesz) {
                *off = s.offset + (va - s.vaddr);
                return true;
            }
        return false;
    };
    for (const Seg& s : segs) {
        if (s.type != 2) // PT_DYNAMIC
            continue;
        const uint64_t entSize = is64 ? 16 : 8;
        std::vector<uint64_t> needed;
        uint64_t strtab = 0;
        for (uint64_t o = s.offset; o + entSize <= s.offset + s.filesz && has(o, entSize); o += entSize) {
            const uint64_t tag = is64 ? u64(o) : u32(o);
            const uint64_t val = is64 ? u64(o + 8) : u32(o + 4);
            if (tag == 0)
                break;
            if (tag == 1)
                needed.push_back(val);
            else if (tag == 5)
                strtab = val;
        }
        uint64_t strOff = 0;
        if (!strtab || !vaToOff(strtab, &strOff))
            return out;
        for (uint64_t n : needed) {
            uint64_t p = strOff + n;
            std::string name;
            while (p < d.size() && d[p] && name.size() < 4096)
                name += char(d[p++]);
            if (!name.empty())
                out.push_back(name);
        }
    }
    return out;
}

// Works because dlopen answers the same handle for an object that is already open. Do not pass
// null: built-in and data-file records have a null dl and would match.
ModuleRecord* findRecordByDl(void* dl)
{
    for (ModuleRecord* r : g_records)
        if (r->dl == dl)
            return r;
    return nullptr;
}

ModuleRecord* findRecordByName(const std::string& name)
{
    const std::string want = lower(withExtension(name));
    for (ModuleRecord* r : g_records) {
        // A built-in record stays in the list after its last reference is dropped, so a count of
        // zero has to be read as "not loaded". kernel32 is exempt and is found at any count.
        if (r->builtin && r->refs == 0 && r->builtin != &kernel32Exports())
            continue; // freed: no longer loaded
        if (r->path == name || lower(baseName(r->path)) == lower(baseName(want)))
            return r;
    }
    return nullptr;
}

// Asks the dynamic loader rather than g_records, so it also sees libraries the program was linked
// with or that other code opened. Only the file name is compared, without regard to ASCII case.
bool isLoadedObject(const std::string& fileName)
{
    struct Ctx {
        std::string want;
        bool found = false;
    } ctx{lower(baseName(fileName)), false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* p) -> int {
            auto* c = static_cast<Ctx*>(p);
            if (info->dlpi_name && *info->dlpi_name) {
                std::string n = info->dlpi_name;
                const size_t slash = n.find_last_of('/');
                if (slash != std::string::npos)
                    n = n.substr(slash + 1);
                for (char& ch : n)
                    if (ch >= 'A' && ch <= 'Z')
                        ch = char(ch + 32);
                if (n == c->want) {
                    c->found = true;
                    // A non-zero result ends the walk over the loaded objects.
                    return 1;
                }
            }
            return 0;
        },
        &ctx);
    return ctx.found;
}

HMODULE loadLocked(const std::string& request, uint32_t flags, int depth);

// Loads those dependencies of `path` that lie in the search directories, before `path`.
void preloadDependencies(const std::string& path, uint32_t flags, int depth, std::vector<HMODULE>& deps)
{
    // Stops circular dependencies. If A needs B and B needs A, neither is open yet while its
    // dependencies are being preloaded, so isLoadedObject cannot break the loop; the depth limit
    // does.
    if (depth > 8)
        return;
    std::vector<std::string> dirs;
    // The order matters: the process-wide directory is tried before the object's own.
    if (!g_dllDirectory.empty())
        dirs.push_back(g_dllDirectory);
    if (flags & LOAD_WITH_ALTERED_SEARCH_PATH)
        dirs.push_back(dirName(path));
    if (dirs.empty())
        return;
    for (const std::string& need : neededOf(path)) {
        // A needed name with a slash is a path the loader opens itself, and an object already in
        // the process needs no second copy.
        if (need.find('/') != std::string::npos || isLoadedObject(need))
            continue;
        for (const std::string& dir : dirs) {
            const std::string candidate = dir + "/" + need;
            if (isFile(candidate)) {
                // The altered-search flag is added so that the dependency's own dependencies are
                // also looked for beside it. A failure here is not fatal: the later dlopen of the
                // main object decides whether the load succeeds.
                if (HMODULE m = loadLocked(candidate, flags | LOAD_WITH_ALTERED_SEARCH_PATH, depth + 1))
                    deps.push_back(m);
                // The first directory that has the file settles the matter, even if loading it
                // from there failed.
                break;
            }
        }
    }
}

// Does the work of loadLibrary with g_mutex already held, calling itself through
// preloadDependencies with a growing depth. Each successful return hands the caller one counted
// reference.
HMODULE loadLocked(const std::string& requestIn, uint32_t flags, int depth)
{
    const std::string request = withExtension(requestIn);
    const bool isPath = request.find('/') != std::string::npos;
    // Built-in system modules answer by file name wherever they are asked for, as the
    // system's own libraries always come from the system on Windows.
    if (const std::vector<Export>* table = builtinFor(request)) {
        // A record whose count fell to zero is taken up again here, so a built-in module keeps the
        // same handle after being freed and loaded again.
        for (ModuleRecord* r : g_records)
            if (r->builtin == table) {
                ++r->refs;
                r->ours = true;
                return r;
            }
        auto* r = new ModuleRecord;
        r->path = sys::systemRoot() + "/usr/lib/" + lower(baseName(request));
        r->builtin = table;
        r->refs = 1;
        g_records.push_back(r);
        return r;
    }
    std::string path;
    if (isPath) {
        path = request;
    } else {
        // If neither directory has the file, path stays empty and the bare name goes to dlopen,
        // which then runs the loader's own search.
        std::vector<std::string> dirs;
        if (!g_dllDirectory.empty())
            dirs.push_back(g_dllDirectory);
        const std::string exe = executablePath();
        if (!exe.empty())
            dirs.push_back(dirName(exe));
        for (const auto& dir : dirs)
            if (isFile(dir + "/" + request)) {
                path = dir + "/" + request;
                break;
            }
    }
    if (!path.empty() && !isFile(path)) {
        t_loadError = path + ": no such file";
        sys::setLastError(sys::ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The file is never opened as code: the record carries only a path, so moduleFileName works
    // and getProcAddress finds no symbols. Each such load makes a new record.
    if (flags & LOAD_LIBRARY_AS_DATAFILE) {
        if (path.empty()) {
            sys::setLastError(sys::ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        auto* r = new ModuleRecord;
        r->path = path;
        r->refs = 1;
        g_records.push_back(r);
        return r;
    }
    std::vector<HMODULE> deps;
    // Must come before dlopen, which resolves the needed libraries itself and can then use the
    // copies already loaded.
    if (!path.empty())
        preloadDependencies(path, flags, depth, deps);
    const int mode = (flags & DONT_RESOLVE_DLL_REFERENCES) ? RTLD_LAZY : RTLD_NOW;
    // RTLD_NOW makes an unresolved function symbol fail here instead of at its first call;
    // DONT_RESOLVE_DLL_REFERENCES asks for the lazy mode. RTLD_LOCAL keeps the object's symbols
    // from serving libraries loaded later.
    void* dl = dlopen(path.empty() ? request.c_str() : path.c_str(), mode | RTLD_LOCAL);
    if (!dl) {
        const char* e = dlerror();
        t_loadError = e ? e : "cannot load";
        for (HMODULE d : deps)
            if (d && --d->refs == 0) {
                if (d->dl)
                    dlclose(d->dl);
                g_records.erase(std::find(g_records.begin(), g_records.end(), d));
                delete d;
            }
        // The loader's text also says "No such file" when a dependency is missing, so a file that
        // exists can still answer ERROR_MOD_NOT_FOUND. For a bare name, any failure is reported
        // that way.
        const bool missing = path.empty() || t_loadError.find("No such file") != std::string::npos;
        sys::setLastError(missing ? sys::ERROR_MOD_NOT_FOUND : sys::ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    if (ModuleRecord* existing = findRecordByDl(dl)) {
        dlclose(dl); // the record holds one dlopen reference already
        ++existing->refs;
        // A record first made by getModuleHandle becomes one that freeLibrary accepts.
        existing->ours = true;
        // The references just taken on the dependencies pass to the existing record, which gives
        // them back when it is freed.
        for (HMODULE d : deps)
            existing->deps.push_back(d);
        return existing;
    }
    auto* r = new ModuleRecord;
    r->dl = dl;
    const std::string real = realPathOf(dl);
    r->path = !real.empty() ? real : path.empty() ? request : path;
    r->refs = 1;
    r->deps = std::move(deps);
    g_records.push_back(r);
    sys::setLastError(sys::ERROR_SUCCESS);
    return r;
}

// Needs g_mutex held. It drops one reference and, with the last one, closes the object and then
// releases its dependencies by calling itself.
bool freeLocked(HMODULE m)
{
    auto it = std::find(g_records.begin(), g_records.end(), m);
    // The list is searched before m is read, so an unknown or already freed handle is refused
    // without touching its memory.
    if (it == g_records.end() || !m->ours) {
        sys::setLastError(sys::ERROR_INVALID_HANDLE);
        return false;
    }
    if (m->builtin) {
        // Built-in modules have nothing to unload; their record stays so handles stay valid.
        if (m->refs > 0)
            --m->refs;
        return true;
    }
    if (--m->refs > 0)
        return true;
    g_records.erase(it);
    if (m->dl)
        dlclose(m->dl);
    // The dependencies are moved out before the record is deleted, and released only after the
    // object that uses them has been closed.
    const std::vector<HMODULE> deps = std::move(m->deps);
    delete m;
    for (HMODULE d : deps)
        freeLocked(d);
    return true;
}

} // namespace

// The public entry that takes the lock; the wide and UTF-16 forms convert to UTF-8 and end up
// here.
HMODULE loadLibrary(const std::string& nameOrPath, uint32_t flags)
{
    if (nameOrPath.empty()) {
        sys::setLastError(sys::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    return loadLocked(nameOrPath, flags, 0);
}

HMODULE loadLibrary(const std::wstring& nameOrPath, uint32_t flags)
{
    return loadLibrary(sys::wideToUtf8(nameOrPath), flags);
}

HMODULE loadLibrary(const std::u16string& nameOrPath, uint32_t flags)
{
    return loadLibrary(sys::utf16ToUtf8(nameOrPath), flags);
}

std::string lastLoadError() { return t_loadError; }

void* getProcAddress(HMODULE module, const char* name)
{
    if (!module || !name) {
        sys::setLastError(sys::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Looks the handle up before using it, so a stale one answers ERROR_INVALID_HANDLE instead of
    // being dereferenced.
    if (std::find(g_records.begin(), g_records.end(), module) == g_records.end()) {
        sys::setLastError(sys::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (module->builtin) {
        for (const Export& e : *module->builtin)
            if (std::strcmp(e.name, name) == 0)
                return e.address;
        sys::setLastError(sys::ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // A record loaded as a data file has no dl, so every name is reported as missing.
    void* p = module->dl ? dlsym(module->dl, name) : nullptr;
    if (!p)
        sys::setLastError(sys::ERROR_PROC_NOT_FOUND);
    return p;
}

bool freeLibrary(HMODULE module)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return freeLocked(module);
}

bool setDllDirectory(const std::string* directory)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dllDirectory = directory ? *directory : std::string();
    // "/opt/x//" is stored as "/opt/x". The size test keeps the root directory "/" from becoming
    // empty, which would mean no directory at all.
    while (g_dllDirectory.size() > 1 && g_dllDirectory.back() == '/')
        g_dllDirectory.pop_back();
    return true;
}

bool setDllDirectory(const wchar_t* directory)
{
    if (!directory)
        return setDllDirectory(static_cast<const std::string*>(nullptr));
    const std::string d = sys::wideToUtf8(directory);
    return setDllDirectory(&d);
}

std::string getDllDirectory()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_dllDirectory;
}

// Looks first in the records, then at the built-in kernel32, then through the objects the loader
// has open. A hit without a record gets a new one with ours false, so freeLibrary refuses it until
// loadLibrary has also been asked for it.
HMODULE getModuleHandle(const char* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!name) {
        void* self = dlopen(nullptr, RTLD_LAZY);
        if (ModuleRecord* r = findRecordByDl(self)) {
            // The record already holds one dlopen reference, so the one just taken is given back.
            // A new record keeps it instead.
            dlclose(self);
            return r;
        }
        auto* r = new ModuleRecord;
        r->dl = self;
        r->path = executablePath();
        r->refs = 1;
        r->ours = false;
        g_records.push_back(r);
        return r;
    }
    const std::string request = withExtension(name);
    if (ModuleRecord* r = findRecordByName(request))
        return r;
    if (builtinFor(request) == &kernel32Exports()) {
        // kernel32 is part of every process.
        auto* r = new ModuleRecord;
        r->path = sys::systemRoot() + "/usr/lib/kernel32.dll";
        r->builtin = &kernel32Exports();
        r->refs = 1;
        r->ours = false;
        g_records.push_back(r);
        return r;
    }
    // Any other object in the process, found by file name or path.
    struct Ctx {
        std::string want;
        std::string found;
    } ctx{lower(request), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* p) -> int {
            auto* c = static_cast<Ctx*>(p);
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            const std::string n = info->dlpi_name;
            std::string b = n.substr(n.find_last_of('/') == std::string::npos ? 0 : n.find_last_of('/') + 1);
            for (char& ch : b)
                if (ch >= 'A' && ch <= 'Z')
                    ch = char(ch + 32);
            std::string full = n;
            for (char& ch : full)
                if (ch >= 'A' && ch <= 'Z')
                    ch = char(ch + 32);
            // Both sides are in lower case, so a full path matches without regard to ASCII case as
            // well. The original spelling is kept in found, because dlopen needs the real name.
            if (b == c->want || full == c->want) {
                c->found = n;
                return 1;
            }
            return 0;
        },
        &ctx);
    if (ctx.found.empty()) {
        sys::setLastError(sys::ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOLOAD only answers an object that is still open, so asking for a handle never loads
    // anything, even if the object was closed after the walk.
    void* dl = dlopen(ctx.found.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!dl)
        return nullptr;
    if (ModuleRecord* r = findRecordByDl(dl)) {
        dlclose(dl);
        return r;
    }
    auto* r = new ModuleRecord;
    r->dl = dl;
    r->path = ctx.found;
    r->refs = 1;
    r->ours = false;
    g_records.push_back(r);
    return r;
}

HMODULE getModuleHandle(const wchar_t* name)
{
    if (!name)
        return getModuleHandle(static_cast<const char*>(nullptr));
    const std::string n = sys::wideToUtf8(name);
    return getModuleHandle(n.c_str());
}

// Goes through getModuleHandle, so a yes may add a record for the object, and a no leaves
// ERROR_MOD_NOT_FOUND as the last error.
bool isModuleLoaded(const std::string& fileName) { return getModuleHandle(fileName.c_str()) != nullptr; }

std::string moduleFileName(HMODULE module)
{
    // Null needs no record, so it is answered without taking the lock.
    if (!module)
        return executablePath();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (std::find(g_records.begin(), g_records.end(), module) == g_records.end()) {
        sys::setLastError(sys::ERROR_INVALID_HANDLE);
        return {};
    }
    return module->path;
}

std::wstring moduleFileNameW(HMODULE module) { return sys::utf8ToWide(moduleFileName(module)); }

namespace {

// The working directory when this object was loaded: the dynamic loader keeps a library
// found through a relative search path (LD_LIBRARY_PATH=lib) under that relative name, which
// means the folder as seen from this directory, whatever the process's directory is later.
std::string& loadDirectory()
{
    static std::string dir;
    return dir;
}

__attribute__((constructor)) void rememberLoadDirectory()
{
    std::vector<char> buf(4096);
    if (getcwd(buf.data(), buf.size()))
        loadDirectory() = buf.data();
}

} // namespace

std::string moduleFileNameOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    const std::string name = info.dli_fname;
    // The main program is reported by the name it was started with.
    void* self = dlopen(nullptr, RTLD_LAZY);
    link_map* lm = nullptr;
    const bool isMain = self && dlinfo(self, RTLD_DI_LINKMAP, &lm) == 0 && lm && info.dli_fbase &&
                        reinterpret_cast<void*>(lm->l_addr) == info.dli_fbase;
    if (self)
        dlclose(self);
    if (isMain)
        return executablePath();
    if (name[0] != '/') {
        // Absolute, lexically (links stay as they are), against the load-time directory.
        const std::string& base = loadDirectory();
        if (base.empty())
            return {};
        return sys::getFullPathName(base + "/" + name);
    }
    return name;
}

std::string executablePath()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty string, and a path longer than 4095 bytes is cut.
    return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

} // namespace modules
