// KMuiSettings: lazily opened readers over one file of every language pack, with caches.
#include "runtime/i18n/kmuisettings.h"

#include "runtime/configs/configs.h"
#include "runtime/i18n/muilookup.h"

KMuiSettings::KMuiSettings(const QString& file, const QString& group, QObject* parent,
                           const QString& lang)
    : QObject(parent),
      m_file(file),
      m_group(group),
      m_paths(cor::i18n::detail::muiLookup(QString(), file, lang, true))
{
    m_readers.resize(static_cast<size_t>(m_paths.size()));
}

KMuiSettings::~KMuiSettings() = default;

KConfigsReader* KMuiSettings::reader(int index)
{
    auto& slot = m_readers[static_cast<size_t>(index)];
    if (!slot)
        slot = std::make_unique<KConfigsReader>(m_paths[index], m_group);
    return slot.get();
}

QVariant KMuiSettings::value(const QString& key, const QVariant& defaultValue)
{
    const auto cached = m_values.constFind(key);
    if (cached != m_values.constEnd())
        return cached->isNull() ? defaultValue : *cached;
    for (int i = 0; i < m_paths.size(); ++i) {
        const QVariant v = reader(i)->value(key, QString());
        if (!v.isNull()) {
            m_values.insert(key, v);
            return v;
        }
    }
    m_values.insert(key, QVariant());
    return defaultValue;
}

QVariantList KMuiSettings::values(const QString& key)
{
    const auto cached = m_lists.constFind(key);
    if (cached != m_lists.constEnd())
        return *cached;
    for (int i = 0; i < m_paths.size(); ++i) {
        const QVariantList list = reader(i)->array(key, QString());
        if (!list.isEmpty()) {
            m_lists.insert(key, list);
            return list;
        }
    }
    m_lists.insert(key, QVariantList());
    return QVariantList();
}

// The meta-object code of the header, compiled with this file: an object library's separate
// moc unit is not always among the objects that the libraries are made of.
#include "moc_kmuisettings.cpp"
