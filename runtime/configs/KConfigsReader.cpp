// KConfigsReader: a plain INI reader over one file, the base of the enciphered reader.
#include "runtime/configs/configs.h"

#include <QSettings>

#include "runtime/core/settingsvalue.h"

KConfigsReader::KConfigsReader(const QString& fileName, const QString& group)
    : m_settings(new QSettings(cor::detail::iniSettingsPath(fileName), QSettings::IniFormat))
{
    m_settings->setIniCodec("UTF-8");
    m_settings->setFallbacksEnabled(false);
    if (!group.isEmpty())
        m_settings->beginGroup(group);
}

KConfigsReader::~KConfigsReader() = default;

// The lock covers the settings read only; turning a null string into an empty one works on the
// local copy. Callers can therefore take a null result as "no entry".
QVariant KConfigsReader::rawValue(const QString& fullKey)
{
    QVariant v;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        v = cor::detail::guardedSettingsRead([&] { return m_settings->value(fullKey, QVariant()); }, QVariant());
    }
    // An entry written "name=" is found and empty, never absent.
    if (v.isValid() && v.isNull() && v.type() == QVariant::String)
        v = QString(QLatin1String(""));
    return v;
}

bool KConfigsReader::rawContains(const QString& fullKey)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return cor::detail::guardedSettingsRead([&] { return m_settings->contains(fullKey); }, false);
}

QVariant KConfigsReader::value(const QString& key, const QString& group)
{
    return rawValue(group.isEmpty() ? key : group + QLatin1Char('/') + key);
}

QVariantList KConfigsReader::array(const QString& key, const QString& group)
{
    QVariantList list;
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    // Elements count from 1 and end at the first gap: with key[1], key[2] and key[4] present, the
    // list has two elements. The lock is taken anew for each call, not held over the whole array.
    for (int i = 1;; ++i) {
        const QString name = prefix + key + QStringLiteral("[%1]").arg(i);
        if (!rawContains(name))
            break;
        list.append(rawValue(name));
    }
    return list;
}
