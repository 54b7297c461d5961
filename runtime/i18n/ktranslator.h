// KTranslator: one Qt translator over several catalogues loaded from directories; the first
// catalogue (in load order) that translates a text answers. KAppTranslators: a KTranslator
// per UI language installed into the application, the most preferred language asked first.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVector>
#include <algorithm>
#include <memory>

#include "runtime/core/cor_export.h"

class COR_EXPORT KTranslator : public QTranslator {
    Q_OBJECT
public:
    explicit KTranslator(QObject* parent = nullptr);
    ~KTranslator() override;

    // Loads directory + separator + name (".qm" appended when missing) for each name. The
    // bytes come from the application's file-content provider when it has one, else from
    // the file; a file that cannot be read logs "KTranslator: Can not load qm file! path:"
    // with the path, bytes that are no catalogue are dropped.
    void appendTrans(const QString& directory, const QStringList& files);
    void removeTrans(const QString& directory);

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    QString translate(const char* sourceText) const;
    bool isEmpty() const override;

private:
    struct Catalogue {
        QString directory;
        QByteArray bytes; // the translator reads them in place: kept as long as it lives
        std::unique_ptr<QTranslator> translator;
    };
    std::vector<std::unique_ptr<Catalogue>> m_catalogues; // load order
    QMap<QString, QVector<Catalogue*>> m_byDirectory;
};

class COR_EXPORT KAppTranslators : public QObject {
    Q_OBJECT
public:
    explicit KAppTranslators(QObject* parent = nullptr);
    ~KAppTranslators() override;

    // Once: a translator per UI language (least preferred installed first, so the most
    // preferred answers first) with `files` of the language's pack.
    bool setup(const QStringList& files);
    // `files` of path + language for every language (path ends with a separator); an empty
    // path, "/" and "\" are ignored.
    void installTranslation(const QString& path, const QStringList& files);
    void uninstallTranslation(const QString& path);
    // Removes and deletes every translator.
    void reset();
    KTranslator* tranlator(const QString& lang) const;
    bool isInstalled() const { return m_installed; }

private:
    QMap<QString, KTranslator*> m_translators;
    bool m_installed = false;
};
