// KMuiSettings: one localisation settings file (such as "l10n/common.cfg") across all the
// language packs, asked in the language order: the first pack that has a key answers.
// Readers are opened on first use; answers (also "absent") are cached per key.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

#include "runtime/core/cor_export.h"

class KConfigsReader;

class COR_EXPORT KMuiSettings : public QObject {
    Q_OBJECT
public:
    // `file` in every language of `lang`'s order (the user's languages when empty), read
    // inside `group`.
    KMuiSettings(const QString& file, const QString& group, QObject* parent = nullptr,
                 const QString& lang = QString());
    ~KMuiSettings() override;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant());
    QVariantList values(const QString& key);

    QStringList filePaths() const { return m_paths; }

private:
    KConfigsReader* reader(int index);

    QString m_file;
    QString m_group;
    QStringList m_paths;
    std::vector<std::unique_ptr<KConfigsReader>> m_readers;
    QHash<QString, QVariant> m_values;
    QHash<QString, QVariantList> m_lists;
};
