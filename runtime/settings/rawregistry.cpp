// The raw registry read of cor::settings.
#include "runtime/settings/rawregistry.h"

#include <QtGlobal>

#include <cstring>

#include "platform/registry/registry.h"

namespace cor::settings::detail {

// Reads one registry value, with no groups or fallbacks: opens the key for reading below the
// chosen hive, fetches the value and turns its bytes into a variant by type. False comes only from
// the two early exits, which leave `out` untouched. Once a value is found the answer is true, even
// when its type can only give an invalid variant.
bool rawRegistryRead(bool machine, const QString& path, const QString& name, QVariant* out)
{
    reg::Key key;
    if (reg::openKey(machine ? reg::Key::localMachine() : reg::Key::currentUser(),
                     path.toStdString(), reg::KEY_READ, key) != reg::ERROR_SUCCESS)
        return false;
    reg::Value v;
    if (reg::queryValue(key, name.toStdString(), v) != reg::ERROR_SUCCESS)
        return false;
    switch (v.type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ: {
        const std::u16string text = v.text16();
        // An empty value is an empty (not a null) string.
        *out = QString(QLatin1String("")) + QString::fromUtf16(text.data(), int(text.size()));
        break;
    }
    // The length is counted in UTF-16 units, so an odd last byte is dropped: five bytes give two
    // units.
    case reg::REG_NONE:
    case reg::REG_BINARY:
        *out = QString(QLatin1String(""))
            + QString::fromUtf16(reinterpret_cast<const char16_t*>(v.data.data()),
                                 int(v.data.size() / 2));
        break;
    case reg::REG_DWORD:
    case reg::REG_DWORD_BIG_ENDIAN: {
        // Little-endian order for both: a big-endian value is not swapped.
        qint32 i = 0;
        // The copy takes the smaller of both sizes, so short data leaves the upper bytes of the
        // zeroed integer alone: the single byte 05 reads as 5.
        std::memcpy(&i, v.data.data(), qMin<size_t>(sizeof i, v.data.size()));
        *out = int(i);
        break;
    }
    case reg::REG_QWORD: {
        qint64 i = 0;
        std::memcpy(&i, v.data.data(), qMin<size_t>(sizeof i, v.data.size()));
        *out = i;
        break;
    }
    case reg::REG_MULTI_SZ:
        qWarning("cor::setting not support REG_MULTI_SZ");
        *out = QVariant();
        break;
    default:
        qWarning("QSettings: Unknown data %d type in Windows registry", int(v.type));
        *out = QVariant();
        break;
    }
    return true;
}

} // namespace cor::settings::detail
