// Fuzz target: the configuration cipher's decipher routine over arbitrary texts, and the
// enciphered INI reader over arbitrary file contents. The first byte picks the path.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "runtime/configs/configcipher.h"
#include "runtime/configs/configs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] & 1) {
        const QByteArray& key = cor::configs::detail::configKey();
        const QByteArray plain = cor::configs::detail::decipher(body, key);
        if (plain.contains('\0'))
            __builtin_trap(); // the text is cut at its first zero byte
        cor::configs::decipherText(QString::fromLatin1(body));
        return 0;
    }
    static const std::string path = "/tmp/config_fuzzer-" + std::to_string(getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(body.constData(), 1, size_t(body.size()), f);
    std::fclose(f);
    KCryptConfigsReader reader(QString::fromStdString(path), QString());
    reader.value(QStringLiteral("VersionID"), QStringLiteral("Product"));
    reader.value(QStringLiteral("Key"), QString());
    reader.array(QStringLiteral("List"), QStringLiteral("Product"));
    return 0;
}
