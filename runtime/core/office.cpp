// The office directory and the folders named from it.
#include "runtime/core/office.h"

#include <QDir>
#include <QFileInfo>

#include "platform/module/module.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"

namespace cor::dirs {

namespace {

// Set by the first office() call that finds a non-empty path. An empty result is not kept, so the
// next call looks again.
Once<QString> g_office;

} // namespace

QString office()
{
    return onceNonEmpty(g_office, [] {
        // The function's own address picks the module, so the answer is this library's file even
        // when the executable lives in another folder.
        const std::string file = modules::moduleFileNameOf(reinterpret_cast<const void*>(&office));
        if (file.empty())
            return QString();
        return QDir::toNativeSeparators(QFileInfo(QString::fromStdString(file)).absolutePath());
    });
}

QString officeConfigs()
{
    return office() + separator() + QLatin1String(texts::kConfigsFolder);
}

QString utility()
{
    // cleanPath drops the ".." by text alone: /opt/suite/office6 gives /opt/suite/utility, whether
    // or not that folder exists.
    return QDir::toNativeSeparators(
        QDir::cleanPath(QFileInfo(office() + QStringLiteral("/../") + QStringLiteral("utility")).absoluteFilePath()));
}

QChar separator()
{
    return QDir::separator();
}

} // namespace cor::dirs
