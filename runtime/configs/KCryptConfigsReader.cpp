// KCryptConfigsReader: entries whose names and values are enciphered.
#include "runtime/configs/configs.h"

#include "runtime/configs/configcipher.h"

namespace {

// Lookups match this text against the names as they stand in the file, so the names there are
// never deciphered. That works only while the same name and key encipher to the same text.
QString encipherName(const QString& name)
{
    return QString::fromLatin1(cor::configs::detail::encipher(name.toUtf8(),
                                                               cor::configs::detail::configKey()));
}

QString decipherValue(const QString& text)
{
    const QByteArray plain = cor::configs::detail::decipher(text.toLatin1(),
                                                            cor::configs::detail::configKey());
    // A value that fails to decipher reads as an empty (not a null) string.
    return plain.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(plain);
}

// No element: invalid; one: a string; several: a list of strings.
QVariant decipherVariant(const QVariant& raw)
{
    if (!raw.isValid())
        return QVariant();
    // QSettings hands back an INI value with unquoted commas as a string list and others as one
    // string; toStringList brings both to a list, so each element is deciphered by itself.
    const QStringList cipher = raw.toStringList();
    if (cipher.isEmpty())
        return QVariant();
    QStringList plain;
    plain.reserve(cipher.size());
    for (const QString& c : cipher)
        plain.append(decipherValue(c));
    if (plain.size() == 1)
        return plain.first();
    return plain;
}

} // namespace

KCryptConfigsReader::KCryptConfigsReader(const QString& fileName, const QString& group)
    : KConfigsReader(fileName, group)
{
}

KCryptConfigsReader::~KCryptConfigsReader() = default;

QVariant KCryptConfigsReader::value(const QString& key, const QString& group)
{
    // Only the key is enciphered; the group is passed on as given.
    const QString name = encipherName(key);
    // Without this test an empty name would be looked up as the bare group prefix.
    if (name.isEmpty())
        return QVariant();
    return decipherVariant(KConfigsReader::value(name, group));
}

QVariantList KCryptConfigsReader::array(const QString& key, const QString& group)
{
    QVariantList list;
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    for (int i = 1;; ++i) {
        // The index is enciphered together with the key, as one text. The base class's array
        // cannot serve here, since it would append a readable "[1]" to whatever name it was given.
        const QString name = prefix + encipherName(key + QStringLiteral("[%1]").arg(i));
        if (!rawContains(name))
            break;
        list.append(decipherVariant(rawValue(name)));
    }
    return list;
}
