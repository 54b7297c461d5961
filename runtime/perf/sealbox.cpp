// cor::sealbox: binding the cipher library and forwarding to it.
#include "runtime/perf/sealbox.h"

#include <QFile>
#include <QLibrary>

#include "platform/system/files.h"

#include "runtime/core/once.h"
#include "runtime/dirs/dirs.h"

namespace cor::sealbox {

namespace {

using IsLoadedFn = bool (*)();
using BytesFn = bool (*)(const QString&, QByteArray&);

// The four entries, published once all are found; stays bound for the process.
struct Bridge {
    IsLoadedFn isLoaded = nullptr;
    BytesFn verifyPasswd = nullptr;
    BytesFn encode = nullptr;
    BytesFn decode = nullptr;
};

Once<Bridge> g_bridge;

// A new QLibrary each try: one that failed to load answers that failure for ever. A
// QLibrary going away does not unload the library, so the entries stay valid.
Bridge* load()
{
    const QString name = cor::dirs::office() + QStringLiteral("/sealbox");
    if (!sys::libraryNamesAreFiles(QFile::encodeName(name).toStdString()))
        return nullptr; // a FIFO or a device in the library's place
    QLibrary library(name);
    if (!library.load())
        return nullptr;
    auto isLoaded = reinterpret_cast<IsLoadedFn>(library.resolve("SealBoxIsLoaded"));
    auto verify = reinterpret_cast<BytesFn>(library.resolve("SealBoxVerifyPasswd"));
    auto encode = reinterpret_cast<BytesFn>(library.resolve("SealBoxEncode"));
    auto decode = reinterpret_cast<BytesFn>(library.resolve("SealBoxDecode"));
    if (!isLoaded || !verify || !encode || !decode)
        return nullptr;
    return new Bridge{isLoaded, verify, encode, decode};
}

const Bridge* bridge()
{
    return g_bridge.get(load);
}

} // namespace

bool IsLoaded()
{
    const Bridge* b = bridge();
    return b && b->isLoaded();
}

bool VerifyPasswd(const QString& text, QByteArray& bytes)
{
    const Bridge* b = bridge();
    return b && b->verifyPasswd(text, bytes);
}

bool Encode(const QString& text, QByteArray& bytes)
{
    const Bridge* b = bridge();
    return b && b->encode(text, bytes);
}

bool Decode(const QString& text, QByteArray& bytes)
{
    const Bridge* b = bridge();
    return b && b->decode(text, bytes);
}

} // namespace cor::sealbox
