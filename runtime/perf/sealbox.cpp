// cor::sealbox: binding the cipher library and forwarding to it.
#include "runtime/perf/sealbox.h"

#include <QLibrary>

#include <memory>
#include <mutex>

#include "runtime/dirs/dirs.h"

namespace cor::sealbox {

namespace {

using IsLoadedFn = bool (*)();
using BytesFn = bool (*)(const QString&, QByteArray&);

struct Bridge {
    std::mutex lock;
    std::unique_ptr<QLibrary> library;
    IsLoadedFn isLoaded = nullptr;
    BytesFn verifyPasswd = nullptr;
    BytesFn encode = nullptr;
    BytesFn decode = nullptr;
    bool bound = false;
};

Bridge& bridge()
{
    static Bridge b;
    return b;
}

// True once all four entries are found; stays bound for the process.
bool bind(Bridge& b)
{
    std::lock_guard<std::mutex> lock(b.lock);
    if (b.bound)
        return true;
    if (!b.library)
        b.library = std::make_unique<QLibrary>(cor::dirs::office() + QStringLiteral("/sealbox"));
    if (!b.library->isLoaded() && !b.library->load()) {
        // A QLibrary that failed to load answers that failure for ever: the next call
        // tries again with a new object.
        b.library.reset();
        return false;
    }
    auto isLoaded = reinterpret_cast<IsLoadedFn>(b.library->resolve("SealBoxIsLoaded"));
    if (!isLoaded)
        return false;
    auto verify = reinterpret_cast<BytesFn>(b.library->resolve("SealBoxVerifyPasswd"));
    if (!verify)
        return false;
    auto encode = reinterpret_cast<BytesFn>(b.library->resolve("SealBoxEncode"));
    if (!encode)
        return false;
    auto decode = reinterpret_cast<BytesFn>(b.library->resolve("SealBoxDecode"));
    if (!decode)
        return false;
    b.isLoaded = isLoaded;
    b.verifyPasswd = verify;
    b.encode = encode;
    b.decode = decode;
    b.bound = true;
    return true;
}

} // namespace

bool IsLoaded()
{
    Bridge& b = bridge();
    return bind(b) && b.isLoaded();
}

bool VerifyPasswd(const QString& text, QByteArray& bytes)
{
    Bridge& b = bridge();
    return bind(b) && b.verifyPasswd(text, bytes);
}

bool Encode(const QString& text, QByteArray& bytes)
{
    Bridge& b = bridge();
    return bind(b) && b.encode(text, bytes);
}

bool Decode(const QString& text, QByteArray& bytes)
{
    Bridge& b = bridge();
    return bind(b) && b.decode(text, bytes);
}

} // namespace cor::sealbox
