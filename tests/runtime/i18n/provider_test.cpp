// KTranslator reads catalogue bytes through the host application's file-content provider
// when one is registered, so catalogues need not be files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QVariant>

#include "runtime/i18n/ktranslator.h"
#include "tests/common/fresh_machine.h"

class FileContentProvider : public QObject {
    Q_OBJECT
public:
    QStringList asked;
    Q_INVOKABLE QByteArray getFileContent(const QString& path)
    {
        asked << path;
        return QByteArray::fromStdString(testenv::readFile(std::string(I18N_QM_DIR "/app_zh_CN.qm")));
    }
};

TEST(Translators, CataloguesComeFromTheApplicationsProvider)
{
    FileContentProvider provider;
    qApp->setProperty("__KCacheFileManager__", QVariant::fromValue<QObject*>(&provider));
    KTranslator t;
    t.appendTrans(QStringLiteral("/nowhere"), {QStringLiteral("app")});
    EXPECT_EQ(provider.asked, QStringList({QStringLiteral("/nowhere/app.qm")}));
    EXPECT_EQ(t.translate("Demo", "Hello"), QStringLiteral("你好"));
}

#include "provider_test.moc"
