// Where imgkit's programs find the Qt image plugins that come with imgkit (the RAW plugin):
// beside the build tree's programs, <build>/qtplugins; in an installation, the plugin folder
// under the prefix (IMGKIT_INSTALLED_PLUGINS, relative to the program's folder). The folder
// goes in front of Qt's own, before the first image is read.
#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

namespace imgkit_tools {

inline void addHostPluginPaths()
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        bin + QStringLiteral("/../../qtplugins"),
#ifdef IMGKIT_INSTALLED_PLUGINS
        bin + QStringLiteral("/" IMGKIT_INSTALLED_PLUGINS),
#endif
    };
    for (const QString& dir : candidates) {
        if (QFileInfo::exists(dir + QStringLiteral("/imageformats/libimgkit_raw.so")))
            QCoreApplication::addLibraryPath(QFileInfo(dir).canonicalFilePath());
    }
}

} // namespace imgkit_tools
