// Registry keys and values over the hive files (see registry.h): reads parse the file as it
// is now, writes change it under the hive's lock and replace it atomically.
#include "platform/registry/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/registry/hivefile.h"
#include "platform/security/security.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "platform/system/limits.h"
#include "platform/system/unicode.h"

namespace reg {

using hivefile::Node;

// What a Key handle stands for: a place in a hive, not a loaded node. Calls find the node again by
// walking `path` in the current file contents, so a handle stays usable after others rewrite the
// file and yields ERROR_KEY_DELETED once its key is gone.
struct KeyState {
    Hive hive = Hive::CurrentUser;
    // Hive file the handle is tied to. Empty in the shared predefined keys, which tells liveState
    // to work the path out anew for each call; filled in for opened keys, which therefore stay on
    // the same file when the environment changes.
    std::string file;
    // Names keep the caller's spelling. Node::child matches on folded names, so case differences
    // don't matter for lookups, and exportTree fetches the stored spelling from the tree instead.
    std::vector<std::u16string> path; // components as asked
    // Rights granted at open, without the two WOW64 view flags. They are compared with what a call
    // needs when it is made, not at open.
    uint32_t access = 0;
    // Set for root handles. Together with an empty `file` it makes liveState resolve the hive path
    // per call.
    bool predefined = false;
};

// The one route by which the functions here put a state into a Key. The state is const from then
// on; a handle is changed by giving it another state, never by editing the one it has.
struct KeyAccess {
    static void set(Key& k, std::shared_ptr<const KeyState> s) { k.state_ = std::move(s); }
};

namespace {

const std::u16string& rootName16(Hive h)
{
    static const std::u16string cu = u"HKEY_CURRENT_USER";
    static const std::u16string lm = u"HKEY_LOCAL_MACHINE";
    return h == Hive::CurrentUser ? cu : lm;
}

// ---- reading the hive file ----------------------------------------------------------

struct Parsed {
    // Kept to decide whether the cached tree still fits: parseBytes compares the full contents, so
    // a change that leaves size and time stamp alike is still noticed.
    std::string bytes;
    bool cut = false; // the file goes on past the hive size limit
    std::shared_ptr<Node> root;
    // A fault does not stop reads: `root` then holds what came before it. checkHive is what
    // reports this result to a caller.
    hivefile::ParseResult result = hivefile::ParseOk;
    int faultLine = 0;
};

// Parsed trees by file, reused while the file's bytes are unchanged.
std::mutex g_cacheMutex;
// One entry per file path; a newer parse of the same path replaces the older one. A reader that
// still holds the older tree keeps it alive through its shared_ptr.
std::unordered_map<std::string, std::shared_ptr<const Parsed>> g_cache;

// Returns the tree for `bytes`, from the cache if the last parse of `file` had the same bytes and
// the same `cut`. The lock is dropped while parsing, so a long parse does not hold up other files;
// two threads may then parse the same text, and the later one to finish stays in the cache.
std::shared_ptr<const Parsed> parseBytes(const std::string& file, Hive hive, std::string bytes, bool cut)
{
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto it = g_cache.find(file);
        if (it != g_cache.end() && it->second->cut == cut && it->second->bytes == bytes)
            return it->second;
    }
    auto p = std::make_shared<Parsed>();
    p->root = std::make_shared<Node>();
    p->root->name = rootName16(hive);
    p->result = hivefile::loadHive(bytes, hive, *p->root, &p->faultLine, cut);
    p->cut = cut;
    // Moved only after loadHive has read the text, since the call above takes a view of it.
    p->bytes = std::move(bytes);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache[file] = p;
    return p;
}

// Reads a hive file (a regular file only: anything else in its place fails with EINVAL or
// EISDIR) up to the hive size limit; *cut says it goes on past the limit, and `bytes` then
// holds the limit's worth. False with *err set when it cannot be read.
bool readHiveFile(const std::string& file, std::string& bytes, bool* cut, int* err)
{
    // Cleared first, and again on a read error, so a false return leaves no partial text behind.
    // importText depends on this when it carries on with a missing file.
    bytes.clear();
    *cut = false;
    const int fd = sys::openRegularFile(file);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    const uint64_t limit = platformlimits::RegistryMaxHiveBytes;
    struct stat st {};
    // The size is just a hint for the reservation. The loop below reads until end of file or the
    // limit, so a file that grows or shrinks meanwhile is still read correctly.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(size_t(std::min<uint64_t>(uint64_t(st.st_size), limit + 1)));
    char buffer[65536];
    // Reads up to one byte more than the limit, because that extra byte is what tells a file of
    // exactly the limit from a longer one. With a limit of 100, a 100-byte file ends with size 100
    // and is whole; a longer one reaches 101, is trimmed to 100 and is marked cut.
    while (bytes.size() <= limit) {
        const size_t want = size_t(std::min<uint64_t>(sizeof buffer, limit + 1 - bytes.size()));
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    if (bytes.size() > limit) {
        bytes.resize(size_t(limit));
        *cut = true;
    }
    return true;
}

// The hive as it is on disk now; a missing file is an empty hive.
Status readHive(const KeyState& k, std::shared_ptr<const Parsed>& out)
{
    std::string bytes;
    int err = 0;
    bool cut = false;
    if (!readHiveFile(k.file, bytes, &cut, &err)) {
        // ENOTDIR means that some part of the directory path is not a directory, so the hive
        // cannot exist there either and counts as missing.
        if (err != ENOENT && err != ENOTDIR)
            return err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
        bytes.clear();
    }
    out = parseBytes(k.file, k.hive, std::move(bytes), cut);
    return ERROR_SUCCESS;
}

// Walks one component at a time and stops with null at the first one that is missing. An empty
// path gives the root itself, so a lookup on a root handle cannot fail here.
const Node* findNode(const Node& root, const std::vector<std::u16string>& path)
{
    const Node* n = &root;
    for (const auto& p : path) {
        n = n->child(p);
        if (!n)
            return nullptr;
    }
    return n;
}

Node* findNode(Node& root, const std::vector<std::u16string>& path)
{
    // Casting const away is sound because this overload is given a non-const root, and its nodes
    // are reached through that root.
    return const_cast<Node*>(findNode(static_cast<const Node&>(root), path));
}

// ---- writing ----------------------------------------------------------------------

std::string dirOf(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Exclusive lock on a hive, held for the object's lifetime. It locks a separate ".lock" file
// because the hive file itself is replaced by rename: a lock on the old file would not stop a
// writer that opens the new one. The lock belongs to the open file, so two HiveLocks on one hive
// exclude each other even within a process, and taking a second one in the same thread would wait
// forever.
class HiveLock {
public:
    explicit HiveLock(const std::string& file)
    {
        const std::string lockPath = file + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        // flock waits until the holder lets go. A signal can break off the wait with EINTR, which
        // is no failure, so the call is repeated.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                err_ = errno;
                ::close(fd_);
                // Marks the lock as not held: ok() tests the descriptor, and the destructor must
                // not close it a second time.
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveLock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    int error() const { return err_; }

private:
    int fd_ = -1;
    int err_ = 0;
};

// A writer's temporary copy of a hive file is "<hive file>.tmp-" and six characters.
constexpr char kTemporaryMark[] = ".tmp-";
// mkostemp requires the name to end in exactly six X characters and replaces them, so this has to
// stay 6. removeStaleTemporaries uses the same number to recognise the copies.
constexpr size_t kTemporaryRandom = 6;

// Removes the temporary copies of `file` that writers left behind when they died between
// writing the copy and renaming it. Runs under the hive's lock: a live writer makes its
// copy and renames or removes it while it holds the lock, so whatever copy is found now
// belongs to a writer that no longer runs.
void removeStaleTemporaries(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    // The directory listing gives bare names, so the directory part is taken off. For
    // "HKEY_CURRENT_USER.reg" the prefix is "HKEY_CURRENT_USER.reg.tmp-", 26 characters, and a
    // matching name has 32.
    const std::string prefix = (slash == std::string::npos ? file : file.substr(slash + 1)) + kTemporaryMark;
    DIR* dir = ::opendir(dirOf(file).c_str());
    if (!dir)
        return;
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Both length and prefix must match, which leaves the hive file, its ".lock" file and
        // longer names alone.
        if (name.size() != prefix.size() + kTemporaryRandom || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st {};
        // Links are not followed, so a symbolic link with a matching name is not a regular file
        // here and stays where it is.
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, name.c_str(), 0);
    }
    ::closedir(dir);
}

// Writes `bytes` to a new temporary file beside `file` (synced); *tmpOut names it.
// A new file gets `newMode`; an existing one keeps its mode.
bool writeTemporary(const std::string& file, const std::string& bytes, std::string* tmpOut, int* err,
                    mode_t newMode)
{
    // The copy lies in the hive's own directory because rename replaces a file atomically only
    // within one file system.
    std::string tmpl = file + kTemporaryMark + std::string(kTemporaryRandom, 'X');
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    struct stat st {};
    // Only the permission bits are carried over. mkostemp creates the file as 0600, so without the
    // fchmod below a replaced machine hive would stop being readable by other users.
    const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : newMode;
    fchmod(fd, mode);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked for, so the pointer and the remaining count move
        // on by what was really written.
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            return false;
        }
        p += w;
        left -= size_t(w);
    }
    // The data reaches the disk before the name points at it, so a crash leaves the old
    // file or the new one.
    if (::fdatasync(fd) != 0 || ::close(fd) != 0) {
        *err = errno;
        ::unlink(tmpl.c_str());
        return false;
    }
    *tmpOut = tmpl;
    return true;
}

// A user's hive is the user's own, as on Windows; the machine hive is readable by all.
mode_t hiveMode(Hive h) { return h == Hive::CurrentUser ? 0600 : 0644; }

// Readers take no lock; they depend on this rename. Opening the hive gives them either the
// complete old file or the complete new one, never a half-written text.
bool writeFileAtomically(const std::string& file, const std::string& bytes, int* err, mode_t newMode)
{
    std::string tmp;
    if (!writeTemporary(file, bytes, &tmp, err, newMode))
        return false;
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        *err = errno;
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Whether a tree written as `text` reads back whole: within the hive's size and key bounds.
bool withinHiveBounds(const Node& root, const std::string& text)
{
    // The same limit at which readHiveFile marks a file as cut: a text of exactly the limit is
    // accepted, one byte more is not.
    if (text.size() > platformlimits::RegistryMaxHiveBytes)
        return false;
    size_t keys = 0;
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack.
    std::vector<const Node*> pending{&root};
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        // Each node adds its direct subkeys, so every key is counted once and the root not at all.
        // A root with two subkeys, one of which has three of its own, gives 2 + 3 = 5.
        keys += n->children.size();
        if (keys > platformlimits::RegistryMaxKeys)
            return false;
        for (const auto& entry : n->children)
            pending.push_back(entry.second.get());
    }
    return true;
}

// Runs `change` on the hive's tree under its lock and writes the result. `change` answers
// a status; nothing is written unless it succeeds and reports a change.
Status modifyHive(const KeyState& k, const std::function<Status(Node& root, bool& changed)>& change)
{
    if (!sys::createDirectories(dirOf(k.file)))
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    // Held from before the read until after the rename. If the lock were taken after reading, two
    // writers could start from the same contents and the later rename would undo the earlier
    // change. `change` must not modify the same hive through another call, because that call would
    // wait for this lock.
    HiveLock lock(k.file);
    if (!lock.ok())
        return lock.error() == EACCES || lock.error() == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    removeStaleTemporaries(k.file);
    std::string bytes;
    int err = 0;
    bool cut = false;
    if (!readHiveFile(k.file, bytes, &cut, &err)) {
        if (err != ENOENT)
            return err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
        // A missing hive starts as empty text. loadHive has to accept that, or the first key could
        // never be created.
        bytes.clear();
    }
    // A private copy: the cached tree of these bytes is shared with readers.
    Node root;
    root.name = rootName16(k.hive);
    if (hivefile::loadHive(bytes, k.hive, root, nullptr, cut) != hivefile::ParseOk)
        return ERROR_REGISTRY_CORRUPT; // never overwrite what we cannot read
    bool changed = false;
    const Status s = change(root, changed);
    // The tree is a private copy, so returning here discards whatever `change` did to it; a change
    // that fails halfway leaves no trace in the file or the cache.
    if (s != ERROR_SUCCESS || !changed)
        return s;
    std::string text = hivefile::write(root, rootName16(k.hive));
    // Checked before the file is touched. An oversized hive would be read as cut, which counts as
    // a fault, and every later write would then be refused.
    if (!withinHiveBounds(root, text))
        return ERROR_CANTWRITE; // the file would not read back
    if (!writeFileAtomically(k.file, text, &err, hiveMode(k.hive)))
        return err == EACCES || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    // Puts the new contents in the cache so the next read finds them parsed. `cut` is false
    // because the bounds check has already limited the size.
    parseBytes(k.file, k.hive, std::move(text), false);
    return ERROR_SUCCESS;
}

// ---- names ------------------------------------------------------------------------

bool validName16(std::u16string_view s)
{
    for (char16_t c : s)
        if (c == u'\r' || c == u'\n' || c == 0)
            return false;
    return true;
}

// Splits a key path at its backslashes. "ab\c\" loses its last backslash and gives "ab" and "c";
// "\ab" and "ab\\c" are ERROR_BAD_PATHNAME, the second for its empty middle part. An empty path
// succeeds with no parts and means the key itself. On failure `out` may hold the parts before the
// bad one, so use it only after success.
Status splitSubKey(std::u16string_view sub, std::vector<std::u16string>& out)
{
    out.clear();
    if (sub.empty())
        return ERROR_SUCCESS;
    if (sub.front() == u'\\')
        return ERROR_BAD_PATHNAME;
    // Trailing backslashes name the key before them, however many there are.
    while (!sub.empty() && sub.back() == u'\\')
        sub.remove_suffix(1);
    size_t i = 0;
    // The <= is harmless: after the last part i becomes size + 1 and the loop ends. For "ab\c",
    // size 4, i goes 0, 3, 5.
    while (i <= sub.size()) {
        size_t j = sub.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = sub.size();
        const std::u16string_view part = sub.substr(i, j - i);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        if (part.size() > MAX_KEY_NAME || !validName16(part))
            return ERROR_INVALID_PARAMETER;
        out.emplace_back(part);
        i = j + 1;
    }
    return ERROR_SUCCESS;
}

// A fresh state with the hive path resolved now. It gives the whole call one fixed path, even if
// the environment changes before the call ends.
std::shared_ptr<KeyState> predefinedState(Hive h)
{
    auto s = std::make_shared<KeyState>();
    s->hive = h;
    s->file = hivePath(h);
    s->access = KEY_ALL_ACCESS;
    s->predefined = true;
    return s;
}

// The state a call works on: predefined keys follow the environment as it is now.
std::shared_ptr<const KeyState> liveState(const Key& key)
{
    const KeyState* s = key.state();
    if (!s)
        return nullptr;
    if (s->predefined && s->path.empty() && s->file.empty())
        return predefinedState(s->hive);
    // A shared_ptr that points at the key's state without owning it, to match the type returned
    // above. It is valid only while the Key keeps that state, so use it within the call and do not
    // store it.
    return std::shared_ptr<const KeyState>(std::shared_ptr<const KeyState>(), s);
}

// Looks the key's node up in a freshly read hive.
Status lookup(const Key& key, std::shared_ptr<const KeyState>& state, std::shared_ptr<const Parsed>& parsed,
              const Node*& node)
{
    state = liveState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    const Status s = readHive(*state, parsed);
    if (s != ERROR_SUCCESS)
        return s;
    node = findNode(*parsed->root, state->path);
    return node ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The value RegSetValueExW stores from a caller's buffer. Null data with a size has no
// bytes to read: ERROR_NOACCESS, as the system answers. A text value whose size leaves out
// the terminating zero gets one, as the system adds it for callers that counted only the
// characters. (The system decides by peeking at the character after the given size; we
// never read past the size the caller gave, so every even-sized text that does not end in
// a zero gets one. Odd sizes and empty data are stored as given.)
Status makeValue(uint32_t type, const void* data, uint32_t size, Value& v)
{
    if (!data && size)
        return ERROR_NOACCESS;
    v.type = type;
    v.data.clear();
    if (!size)
        return ERROR_SUCCESS;
    const auto* bytes = static_cast<const uint8_t*>(data);
    v.data.reserve(size_t(size) + 2);
    v.data.assign(bytes, bytes + size);
    const bool text = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
    // An even, non-zero size is at least 2, so both indexes are in range. "AB" given as 41 00 42
    // 00 is stored as 41 00 42 00 00 00; with its own terminator it stays as it came.
    if (text && size % 2 == 0 && (bytes[size - 2] != 0 || bytes[size - 1] != 0)) {
        v.data.push_back(0);
        v.data.push_back(0);
    }
    return ERROR_SUCCESS;
}

// Opens or creates the key `subKey` below `parent`. `out` is set only after success, so a failed
// call leaves the caller's handle as it was, and `out` may be the same object as `parent`.
Status openOrCreate(const Key& parent, std::u16string_view subKey, uint32_t access, Key& out,
                    bool create, uint32_t* disposition)
{
    auto state = liveState(parent);
    if (!state)
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> sub;
    Status s = splitSubKey(subKey, sub);
    if (s != ERROR_SUCCESS)
        return s;
    auto child = std::make_shared<KeyState>();
    child->hive = state->hive;
    // The new handle keeps the file resolved for this call and is not predefined, even when an
    // empty subKey names the root.
    child->file = state->file;
    child->path = state->path;
    child->path.insert(child->path.end(), sub.begin(), sub.end());
    // The WOW64 flags choose between registry views on Windows. Here both views are the same file,
    // so the flags have no effect and are not remembered.
    child->access = access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    // The parser takes no path deeper than this. Creating one would make the hive unreadable,
    // while opening one can simply answer that there is no such key.
    if (child->path.size() > platformlimits::RegistryMaxKeyDepth)
        return create ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;

    if (!create) {
        std::shared_ptr<const Parsed> parsed;
        s = readHive(*child, parsed);
        if (s != ERROR_SUCCESS)
            return s;
        // The parent is tested separately so that a handle whose own key was deleted gets
        // ERROR_KEY_DELETED, and not the ERROR_FILE_NOT_FOUND of a subkey that was never there.
        if (!findNode(*parsed->root, state->path))
            return state->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        if (!findNode(*parsed->root, child->path))
            return ERROR_FILE_NOT_FOUND;
        KeyAccess::set(out, std::move(child));
        return ERROR_SUCCESS;
    }

    // The parent handle's rights are not checked: the system ignores them for a create.
    bool createdNew = false;
    s = modifyHive(*child, [&](Node& root, bool& changed) -> Status {
        Node* n = findNode(root, state->path);
        if (!n)
            return state->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        // Missing parts are created on the way down. With "a" present and "a\b\c" asked for, b and
        // c are added and the result is a new key; if all three exist, nothing changes and
        // modifyHive skips the write.
        for (const auto& part : sub) {
            Node* c = n->child(part);
            if (!c) {
                c = n->addChild(part);
                createdNew = true;
            }
            n = c;
        }
        changed = createdNew;
        return ERROR_SUCCESS;
    });
    if (s != ERROR_SUCCESS)
        return s;
    if (disposition)
        *disposition = createdNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    KeyAccess::set(out, std::move(child));
    return ERROR_SUCCESS;
}

// The public calls come in UTF-8 and wide versions; these two bring both to the UTF-16 that the
// tree uses, so one implementation serves each pair.
std::u16string u16(std::string_view s) { return sys::utf8ToUtf16(s); }
std::u16string u16(std::wstring_view s) { return sys::wideToUtf16(s); }

// Deletes the key `subKey` names. With `tree` false it must have no subkeys; with `tree` true
// everything below it goes as well. With an empty subKey the key behind the handle is emptied but
// kept.
Status deleteImpl(const Key& parent, std::u16string_view subKey, bool tree)
{
    auto state = liveState(parent);
    if (!state)
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> sub;
    Status s = splitSubKey(subKey, sub);
    if (s != ERROR_SUCCESS)
        return s;
    if (sub.empty() && !tree)
        return ERROR_INVALID_PARAMETER; // RegDeleteKey of the key itself through ""
    return modifyHive(*state, [&](Node& root, bool& changed) -> Status {
        Node* n = findNode(root, state->path);
        if (!n)
            return state->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        if (sub.empty()) { // RegDeleteTree(key, NULL): empty the key, keep it
            // Worked out before clearing, so emptying a key that is already empty does not rewrite
            // the file.
            changed = !n->children.empty() || !n->values.empty();
            n->children.clear();
            n->values.clear();
            return ERROR_SUCCESS;
        }
        Node* p = n;
        // Stops one short of the end, because the last part is the key to delete and removing it
        // needs its parent. For "a\b\c" the loop goes through a and b.
        for (size_t i = 0; i + 1 < sub.size(); ++i) {
            p = p->child(sub[i]);
            if (!p)
                return ERROR_FILE_NOT_FOUND;
        }
        Node* victim = p->child(sub.back());
        if (!victim)
            return ERROR_FILE_NOT_FOUND;
        // A plain delete refuses a key that still has subkeys. Its values do not prevent the
        // deletion.
        if (!tree && !victim->children.empty())
            return ERROR_ACCESS_DENIED;
        p->removeChild(sub.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status queryImpl(const Key& key, std::u16string_view name, Value& out)
{
    std::shared_ptr<const KeyState> state;
    std::shared_ptr<const Parsed> parsed;
    const Node* node = nullptr;
    Status s = lookup(key, state, parsed, node);
    if (s != ERROR_SUCCESS)
        return s;
    if (!(state->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const Value* v = node->value(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    // Copied out, because the tree is shared with other readers and may be released once `parsed`
    // goes out of scope.
    out = *v;
    return ERROR_SUCCESS;
}

// The buffer form of a query, with sizes in bytes. `type` and `*size` are filled in before the
// buffer is tested, so a caller that gets ERROR_MORE_DATA knows what to allocate. For a 6-byte
// value and a 4-byte buffer, `*size` becomes 6 and the buffer is left untouched.
Status queryRaw(const Key& key, std::u16string_view name, uint32_t* type, void* data, uint32_t* size)
{
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    Value v;
    Status s = queryImpl(key, name, v);
    if (s == ERROR_FILE_NOT_FOUND && size && !data)
        *size = 0; // a size-only query of a missing value answers 0; with a buffer it stays
    if (s != ERROR_SUCCESS)
        return s;
    if (type)
        *type = v.type;
    const uint32_t need = uint32_t(v.data.size());
    if (size) {
        // Read before `*size` is overwritten with the needed size, since the same variable carries
        // both.
        const uint32_t have = *size;
        *size = need;
        if (data) {
            if (have < need)
                return ERROR_MORE_DATA;
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (need)
                std::memcpy(data, v.data.data(), need);
        }
    }
    return ERROR_SUCCESS;
}

// Shared end of the setValue overloads. The name is checked before the hive is locked, so a bad
// one costs no file access. An equal value still counts as a change and rewrites the file.
Status setImpl(const Key& key, std::u16string_view name, Value value)
{
    auto state = liveState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    if (!(state->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (name.size() > MAX_VALUE_NAME || !validName16(name))
        return ERROR_INVALID_PARAMETER;
    return modifyHive(*state, [&](Node& root, bool& changed) -> Status {
        Node* n = findNode(root, state->path);
        if (!n)
            return state->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        // Moving out of the captured value is fine because modifyHive runs the change at most
        // once.
        n->setValue(name, std::move(value));
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status deleteValueImpl(const Key& key, std::u16string_view name)
{
    auto state = liveState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    if (!(state->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return modifyHive(*state, [&](Node& root, bool& changed) -> Status {
        Node* n = findNode(root, state->path);
        if (!n)
            return state->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        if (!n->removeValue(name))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Reads a text value as the string type that `convert` produces. `out` is empty after any failure,
// while `type` is already set when the value turns out not to be text. REG_EXPAND_SZ text comes
// back as stored, with its variables not expanded.
template <class Str>
Status queryStringImpl(const Key& key, std::u16string_view name, Str& out, uint32_t* type,
                       size_t bufferChars, Str (*convert)(const Value&))
{
    out.clear();
    Value v;
    Status s = queryImpl(key, name, v);
    if (s != ERROR_SUCCESS)
        return s;
    if (type)
        *type = v.type;
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    const std::u16string text = v.text16();
    // Counted in UTF-16 units including the terminating zero, for the UTF-8 version too: "abcd"
    // needs bufferChars of at least 5.
    if (text.size() + 1 > bufferChars)
        return ERROR_MORE_DATA;
    out = convert(v);
    return ERROR_SUCCESS;
}

std::string toUtf8(const Value& v) { return v.text(); }
std::wstring toWide(const Value& v) { return v.wtext(); }

} // namespace

// ---- paths ------------------------------------------------------------------------

std::string hivePath(Hive hive)
{
    if (hive == Hive::CurrentUser)
        return sys::xdgConfigHome() + "/imgkit/registry/HKEY_CURRENT_USER.reg";
    return sys::systemRoot() + "/etc/imgkit/registry/HKEY_LOCAL_MACHINE.reg";
}

// Hive path of any user. The process's own user goes through hivePath and so follows XDG settings;
// for others the environment of this process says nothing, so the default .config directory in
// their home is used.
std::string userHivePath(uint32_t uid)
{
    if (uid == getuid())
        return hivePath(Hive::CurrentUser);
    std::string home = sys::userHomeDirectory(uid);
    // With an empty home the path would begin at "/.config" in the file system root; this keeps it
    // away from there.
    if (home.empty())
        home = "/nonexistent";
    return home + "/.config/imgkit/registry/HKEY_CURRENT_USER.reg";
}

const char* hiveName(Hive hive) { return hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

// ---- Key --------------------------------------------------------------------------

Key::Key() = default;
// Moving empties the source handle. Calls on it then answer ERROR_INVALID_HANDLE, the same as for
// a default-constructed Key.
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

namespace {

// A predefined root key: every operation on it looks its hive file up afresh (liveState),
// since the environment may change.
Key predefinedKey(Hive hive)
{
    Key key;
    // `file` is left empty on purpose: that is the mark by which liveState knows to resolve the
    // hive path on each call.
    auto s = std::make_shared<KeyState>();
    s->hive = hive;
    s->access = KEY_ALL_ACCESS;
    s->predefined = true;
    KeyAccess::set(key, s);
    return key;
}

} // namespace

const Key& Key::currentUser()
{
    static const Key k = predefinedKey(Hive::CurrentUser);
    return k;
}

const Key& Key::localMachine()
{
    static const Key k = predefinedKey(Hive::LocalMachine);
    return k;
}

Status Key::close()
{
    if (!state_)
        return ERROR_INVALID_HANDLE;
    // The two shared root keys are process-wide objects, so closing them succeeds without effect;
    // a reset would break them for all other users. The test is by address, so a root handle from
    // openCurrentUser is released normally.
    if (this == &currentUser() || this == &localMachine())
        return ERROR_SUCCESS;
    state_.reset();
    return ERROR_SUCCESS;
}

Hive Key::hive() const { return state_ ? state_->hive : Hive::CurrentUser; }

std::string Key::path() const
{
    std::u16string p;
    if (state_)
        for (const auto& c : state_->path)
            p += (p.empty() ? u"" : u"\\") + c;
    return sys::utf16ToUtf8(p);
}

std::string Key::file() const
{
    if (!state_)
        return {};
    // For the shared root keys this is the path as the environment gives it now, so two calls can
    // differ.
    return state_->file.empty() ? hivePath(state_->hive) : state_->file;
}

uint32_t Key::access() const { return state_ ? state_->access : 0; }

// ---- operations -------------------------------------------------------------------

Status openKey(const Key& parent, std::string_view subKey, uint32_t access, Key& out)
{
    return openOrCreate(parent, u16(subKey), access, out, false, nullptr);
}
Status openKey(const Key& parent, std::wstring_view subKey, uint32_t access, Key& out)
{
    return openOrCreate(parent, u16(subKey), access, out, false, nullptr);
}
Status createKey(const Key& parent, std::string_view subKey, uint32_t access, Key& out, uint32_t* disposition)
{
    return openOrCreate(parent, u16(subKey), access, out, true, disposition);
}
Status createKey(const Key& parent, std::wstring_view subKey, uint32_t access, Key& out, uint32_t* disposition)
{
    return openOrCreate(parent, u16(subKey), access, out, true, disposition);
}

// Gives a handle on the current user's root, which is the impersonated user's if the thread is
// impersonating. The file is set here, so liveState does not resolve it again and the handle stays
// with that user after impersonation ends. The hive is not read, so a missing or damaged one is
// noticed only by later calls.
Status openCurrentUser(uint32_t access, Key& out)
{
    auto s = std::make_shared<KeyState>();
    s->hive = Hive::CurrentUser;
    s->file = security::isImpersonating() ? userHivePath(security::threadUserId()) : hivePath(Hive::CurrentUser);
    s->access = access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    s->predefined = true;
    KeyAccess::set(out, std::move(s));
    return ERROR_SUCCESS;
}

Status deleteKey(const Key& parent, std::string_view subKey) { return deleteImpl(parent, u16(subKey), false); }
Status deleteKey(const Key& parent, std::wstring_view subKey) { return deleteImpl(parent, u16(subKey), false); }
Status deleteTree(const Key& parent, std::string_view subKey) { return deleteImpl(parent, u16(subKey), true); }
Status deleteTree(const Key& parent, std::wstring_view subKey) { return deleteImpl(parent, u16(subKey), true); }

Status queryValue(const Key& key, std::string_view name, uint32_t* type, void* data, uint32_t* size)
{
    return queryRaw(key, u16(name), type, data, size);
}
Status queryValue(const Key& key, std::wstring_view name, uint32_t* type, void* data, uint32_t* size)
{
    return queryRaw(key, u16(name), type, data, size);
}
Status queryValue(const Key& key, std::string_view name, Value& out) { return queryImpl(key, u16(name), out); }
Status queryValue(const Key& key, std::wstring_view name, Value& out) { return queryImpl(key, u16(name), out); }

Status queryString(const Key& key, std::string_view name, std::string& out, uint32_t* type, size_t bufferChars)
{
    return queryStringImpl<std::string>(key, u16(name), out, type, bufferChars, &toUtf8);
}
Status queryString(const Key& key, std::wstring_view name, std::wstring& out, uint32_t* type, size_t bufferChars)
{
    return queryStringImpl<std::wstring>(key, u16(name), out, type, bufferChars, &toWide);
}

Status queryDword(const Key& key, std::string_view name, uint32_t& out)
{
    Value v;
    Status s = queryImpl(key, u16(name), v);
    if (s != ERROR_SUCCESS)
        return s;
    // Value::dword would also decode REG_DWORD_BIG_ENDIAN, hence the separate type test: this call
    // accepts REG_DWORD alone.
    if (v.type != REG_DWORD || !v.dword(&out))
        return ERROR_UNSUPPORTED_TYPE;
    return ERROR_SUCCESS;
}

namespace {
Status setRaw(const Key& key, std::u16string_view name, uint32_t type, const void* data, uint32_t size)
{
    Value v;
    const Status s = makeValue(type, data, size, v);
    return s != ERROR_SUCCESS ? s : setImpl(key, name, std::move(v));
}
} // namespace

Status setValue(const Key& key, std::string_view name, uint32_t type, const void* data, uint32_t size)
{
    return setRaw(key, u16(name), type, data, size);
}
Status setValue(const Key& key, std::wstring_view name, uint32_t type, const void* data, uint32_t size)
{
    return setRaw(key, u16(name), type, data, size);
}
Status setValue(const Key& key, std::string_view name, const Value& value) { return setImpl(key, u16(name), value); }
Status setValue(const Key& key, std::wstring_view name, const Value& value) { return setImpl(key, u16(name), value); }

Status deleteValue(const Key& key, std::string_view name) { return deleteValueImpl(key, u16(name)); }
Status deleteValue(const Key& key, std::wstring_view name) { return deleteValueImpl(key, u16(name)); }

namespace {
// Subkeys come in the order of their folded names, and the name returned is the stored one. Each
// call reads the hive afresh, so indexes move when keys change in between: with a, b, c, deleting
// index 0 and then asking for index 1 gives c and misses b.
Status enumKeyImpl(const Key& key, uint32_t index, std::u16string& name)
{
    std::shared_ptr<const KeyState> state;
    std::shared_ptr<const Parsed> parsed;
    const Node* node = nullptr;
    Status s = lookup(key, state, parsed, node);
    if (s != ERROR_SUCCESS)
        return s;
    if (!(state->access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if (index >= node->children.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = node->children.begin();
    // Map iterators move one step at a time, so the cost grows with the index. The range check
    // above keeps this from running past the end.
    std::advance(it, index);
    name = it->second->name;
    return ERROR_SUCCESS;
}

// Values come in creation order, unlike subkeys. As in enumKeyImpl, removing one between calls
// shifts the indexes after it.
Status enumValueImpl(const Key& key, uint32_t index, std::u16string& name, Value* value)
{
    std::shared_ptr<const KeyState> state;
    std::shared_ptr<const Parsed> parsed;
    const Node* node = nullptr;
    Status s = lookup(key, state, parsed, node);
    if (s != ERROR_SUCCESS)
        return s;
    if (!(state->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (index >= node->values.size())
        return ERROR_NO_MORE_ITEMS;
    name = node->values[index].first;
    if (value)
        *value = node->values[index].second;
    return ERROR_SUCCESS;
}
} // namespace

Status enumKey(const Key& key, uint32_t index, std::string& name)
{
    std::u16string n;
    Status s = enumKeyImpl(key, index, n);
    if (s == ERROR_SUCCESS)
        name = sys::utf16ToUtf8(n);
    return s;
}
Status enumKey(const Key& key, uint32_t index, std::wstring& name)
{
    std::u16string n;
    Status s = enumKeyImpl(key, index, n);
    if (s == ERROR_SUCCESS)
        name = sys::utf16ToWide(n);
    return s;
}
Status enumValue(const Key& key, uint32_t index, std::string& name, Value* value)
{
    std::u16string n;
    Status s = enumValueImpl(key, index, n, value);
    if (s == ERROR_SUCCESS)
        name = sys::utf16ToUtf8(n);
    return s;
}
Status enumValue(const Key& key, uint32_t index, std::wstring& name, Value* value)
{
    std::u16string n;
    Status s = enumValueImpl(key, index, n, value);
    if (s == ERROR_SUCCESS)
        name = sys::utf16ToWide(n);
    return s;
}

// The figures come from a single read of the hive, so they agree with one another but may be out
// of date by the next call. Name lengths are in UTF-16 units without a terminator, and maxValueLen
// is in bytes.
Status queryInfoKey(const Key& key, KeyInfo& info)
{
    std::shared_ptr<const KeyState> state;
    std::shared_ptr<const Parsed> parsed;
    const Node* node = nullptr;
    Status s = lookup(key, state, parsed, node);
    if (s != ERROR_SUCCESS)
        return s;
    info = KeyInfo{};
    info.subKeys = uint32_t(node->children.size());
    for (const auto& [k, c] : node->children)
        info.maxSubKeyLen = std::max<uint32_t>(info.maxSubKeyLen, uint32_t(c->name.size()));
    info.values = uint32_t(node->values.size());
    for (const auto& [n, v] : node->values) {
        info.maxValueNameLen = std::max<uint32_t>(info.maxValueNameLen, uint32_t(n.size()));
        info.maxValueLen = std::max<uint32_t>(info.maxValueLen, uint32_t(v.data.size()));
    }
    return ERROR_SUCCESS;
}

Status exportTree(const Key& key, std::string& regText)
{
    std::shared_ptr<const KeyState> state;
    std::shared_ptr<const Parsed> parsed;
    const Node* node = nullptr;
    Status s = lookup(key, state, parsed, node);
    if (s != ERROR_SUCCESS)
        return s;
    // The full path with the names as stored.
    std::u16string full = rootName16(state->hive);
    const Node* n = parsed->root.get();
    for (const auto& p : state->path) {
        // Cannot be null: lookup has just walked this same path in this same tree. A key opened as
        // "software\FOO" and stored as "Software\Foo" is exported under the stored spelling.
        n = n->child(p);
        full += u"\\" + n->name;
    }
    if (state->path.empty())
        regText = hivefile::write(*node, full);
    else
        regText = hivefile::writeSubtree(*node, full);
    return ERROR_SUCCESS;
}

// Tells whether the hive parses without a fault. `faultLine` is 0 unless the result is
// ERROR_REGISTRY_CORRUPT, and then gives the 1-based line.
Status checkHive(const Key& key, int* faultLine)
{
    if (faultLine)
        *faultLine = 0;
    auto state = liveState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    std::shared_ptr<const Parsed> parsed;
    const Status s = readHive(*state, parsed);
    if (s != ERROR_SUCCESS)
        return s;
    if (parsed->result == hivefile::ParseOk)
        return ERROR_SUCCESS;
    if (faultLine)
        *faultLine = parsed->faultLine;
    return ERROR_REGISTRY_CORRUPT;
}

// Applies a registry export text to the hives it names. The text is parsed in full and its roots
// are checked before anything is locked, so a faulty text changes nothing. The operations then run
// in file order on private trees, and the files are replaced at the end.
Status importText(std::string_view regText, int* faultLine)
{
    if (faultLine)
        *faultLine = 0;
    const hivefile::ParseOutput parsed = hivefile::parse(regText, true);
    if (parsed.result != hivefile::ParseOk) {
        if (faultLine)
            *faultLine = parsed.line;
        return ERROR_INVALID_DATA;
    }
    // Index 0 is the user hive and 1 the machine hive. A hive the text does not mention is neither
    // locked nor read, so a user without rights to the machine hive can still import user
    // settings.
    bool uses[2] = {false, false};
    for (const auto& op : parsed.operations) {
        Hive h;
        if (!hivefile::rootFromName(op.root, &h))
            return ERROR_INVALID_DATA;
        uses[h == Hive::CurrentUser ? 0 : 1] = true;
    }
    // One hive being changed. The lock lives as long as the entry in `work`, so it is held until
    // the function returns, on error paths as well.
    struct Work {
        Hive hive;
        std::string file;
        std::unique_ptr<HiveLock> lock;
        Node root;
        // Empty until writeTemporary succeeds, which is how the cleanup knows whether there is a
        // copy to remove.
        std::string tmp;
    };
    std::vector<std::unique_ptr<Work>> work;
    // Locks in a fixed order (user hive first), so two importers cannot deadlock.
    for (Hive h : {Hive::CurrentUser, Hive::LocalMachine}) {
        if (!uses[h == Hive::CurrentUser ? 0 : 1])
            continue;
        auto w = std::make_unique<Work>();
        w->hive = h;
        // Resolved once, so the lock, the read, the copy and the rename all use the same path.
        w->file = hivePath(h);
        if (!sys::createDirectories(dirOf(w->file)))
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
        w->lock = std::make_unique<HiveLock>(w->file);
        if (!w->lock->ok())
            return w->lock->error() == EACCES || w->lock->error() == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
        removeStaleTemporaries(w->file);
        std::string bytes;
        int err = 0;
        bool cut = false;
        if (!readHiveFile(w->file, bytes, &cut, &err) && err != ENOENT)
            return err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
        w->root.name = rootName16(h);
        if (hivefile::loadHive(bytes, h, w->root, nullptr, cut) != hivefile::ParseOk)
            return ERROR_REGISTRY_CORRUPT;
        work.push_back(std::move(w));
    }
    // Finds a tree for each operation's root, because the first pass over the operations marked
    // every hive they use.
    auto rootFor = [&](Hive h) -> Node* {
        for (auto& w : work)
            if (w->hive == h)
                return &w->root;
        return nullptr;
    };
    // The key that following value operations apply to, set by the last section read. It is null
    // after a deletion, so values listed under a deleted key are dropped and no pointer to a freed
    // node is left.
    Node* current = nullptr;
    for (const auto& op : parsed.operations) {
        Hive h;
        hivefile::rootFromName(op.root, &h);
        Node* root = rootFor(h);
        switch (op.kind) {
        case hivefile::Operation::SetKey:
            current = root;
            // addChild returns an existing subkey or makes a new one, so a section creates all
            // missing keys on its path.
            for (const auto& p : op.path)
                current = current->addChild(p);
            break;
        case hivefile::Operation::DeleteKey: {
            current = nullptr;
            if (op.path.empty()) {
                root->children.clear();
                root->values.clear();
                break;
            }
            Node* parent = root;
            // If a key on the way is missing, `parent` becomes null and nothing is removed:
            // deleting a key that does not exist is not an error.
            for (size_t i = 0; parent && i + 1 < op.path.size(); ++i)
                parent = parent->child(op.path[i]);
            if (parent)
                parent->removeChild(op.path.back());
            break;
        }
        case hivefile::Operation::SetValue:
            if (current)
                current->setValue(op.valueName, op.value);
            break;
        case hivefile::Operation::DeleteValue:
            if (current)
                current->removeValue(op.valueName);
            break;
        }
    }
    // Every copy is written and synced before the first rename. A full disk or an oversized result
    // is therefore found while all hive files are still untouched, and the copies made so far are
    // removed.
    for (auto& w : work) {
        int err = 0;
        const std::string text = hivefile::write(w->root, rootName16(w->hive));
        if (!withinHiveBounds(w->root, text) || !writeTemporary(w->file, text, &w->tmp, &err, hiveMode(w->hive))) {
            for (auto& x : work)
                if (!x->tmp.empty())
                    ::unlink(x->tmp.c_str());
            return err == EACCES || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
        }
    }
    for (auto& w : work) {
        if (::rename(w->tmp.c_str(), w->file.c_str()) != 0) {
            for (auto& x : work)
                ::unlink(x->tmp.c_str());
            return ERROR_CANTWRITE;
        }
    }
    return ERROR_SUCCESS;
}

// ---- Value ------------------------------------------------------------------------

Value Value::fromString(std::string_view utf8, uint32_t type) { return fromString(sys::utf8ToUtf16(utf8), type); }

// Stores the text as UTF-16 with the low byte first, whatever the machine's byte order, plus a
// terminating zero: "Hi" becomes 48 00 69 00 00 00.
Value Value::fromString(std::u16string_view text, uint32_t type)
{
    Value v;
    v.type = type;
    v.data.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        v.data.push_back(uint8_t(c & 0xFF));
        v.data.push_back(uint8_t(c >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
}

Value Value::fromWString(std::wstring_view text, uint32_t type) { return fromString(sys::wideToUtf16(text), type); }

// Each item gets its own terminating zero and one more ends the list: "a" and "b" become 61 00 00
// 00 62 00 00 00 00 00. Items should not be empty, because an empty string marks the end of the
// list and multiText stops there.
Value Value::fromMultiString(const std::vector<std::string>& items)
{
    Value v;
    v.type = REG_MULTI_SZ;
    for (const auto& item : items) {
        for (char16_t c : sys::utf8ToUtf16(item)) {
            v.data.push_back(uint8_t(c & 0xFF));
            v.data.push_back(uint8_t(c >> 8));
        }
        v.data.push_back(0);
        v.data.push_back(0);
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
}

Value Value::fromDword(uint32_t d)
{
    Value v;
    v.type = REG_DWORD;
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    v.data = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
    return v;
}

Value Value::fromDwordBigEndian(uint32_t d)
{
    Value v;
    v.type = REG_DWORD_BIG_ENDIAN;
    // Highest byte first: 0x12345678 is stored as 12 34 56 78.
    v.data = {uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d)};
    return v;
}

Value Value::fromQword(uint64_t q)
{
    Value v;
    v.type = REG_QWORD;
    for (int i = 0; i < 8; ++i)
        v.data.push_back(uint8_t(q >> (8 * i)));
    return v;
}

Value Value::fromBinary(const void* bytes, size_t size, uint32_t type)
{
    Value v;
    v.type = type;
    // Null or zero-length input gives a value with the type and no data.
    if (bytes && size)
        v.data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return v;
}

// Decodes up to the first zero or the end of the data, so text without a terminator is accepted. A
// single byte left at the end is ignored: 5 bytes give at most two characters.
std::u16string Value::text16() const
{
    std::u16string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c == 0)
            break;
        out += c;
    }
    return out;
}

std::string Value::text() const { return sys::utf16ToUtf8(text16()); }
std::wstring Value::wtext() const { return sys::utf16ToWide(text16()); }

// Reverses fromMultiString. The first empty string ends the list, and anything after it is
// ignored.
std::vector<std::string> Value::multiText() const
{
    std::vector<std::string> items;
    std::u16string cur;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c == 0) {
            if (cur.empty())
                break;
            items.push_back(sys::utf16ToUtf8(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Data that ends without a terminating zero still yields its last item.
    if (!cur.empty())
        items.push_back(sys::utf16ToUtf8(cur));
    return items;
}

// Accepts both byte orders and returns the number in the machine's own. Bytes beyond the fourth
// are ignored. On failure `*v` is not touched.
bool Value::dword(uint32_t* v) const
{
    if (data.size() < 4 || (type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN))
        return false;
    // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would not fit.
    if (type == REG_DWORD)
        *v = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    else
        *v = uint32_t(data[3]) | uint32_t(data[2]) << 8 | uint32_t(data[1]) << 16 | uint32_t(data[0]) << 24;
    return true;
}

bool Value::qword(uint64_t* v) const
{
    // Stricter than dword: the data must be exactly 8 bytes.
    if (type != REG_QWORD || data.size() != 8)
        return false;
    uint64_t q = 0;
    // Goes from the highest byte, stored last, down to the first, which undoes the order fromQword
    // writes.
    for (int i = 7; i >= 0; --i)
        q = (q << 8) | data[size_t(i)];
    *v = q;
    return true;
}

} // namespace reg
