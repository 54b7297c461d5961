// One way down: every file of the library's layers includes only headers of its own layer
// or of the layers below it. The layers, bottom up: platform; addonseek and runtime beside
// each other; the decoding floor (codec/base: ImageBase, ImageFormats, the host interface);
// plugins; backends; codec (the wrapper, the backend table, the entry points). Programs,
// tests and plug-ins sit above all of them. The runtime's families form a stack of their own
// (kRuntimeFamilies), and each names the families it includes in its CMake target (USES).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The runtime's families bottom up, each with its tier: a family may include those of lower
// tiers; the top three stand beside each other.
const std::pair<const char*, int> kRuntimeFamilies[] = {
    {"core", 0}, {"configs", 1}, {"settings", 2}, {"product", 3}, {"dirs", 4}, {"perf", 5}, {"uwp", 6},
    {"locale", 7}, {"i18n", 8}, {"onlineparams", 9}, {"addons", 9}, {"cache", 9},
};

// Longest prefix first.
const std::vector<std::pair<std::string, std::string>>& folders()
{
    static const std::vector<std::pair<std::string, std::string>> list = [] {
        std::vector<std::pair<std::string, std::string>> l = {
            {"codec/base/", "floor"}, {"codec/", "codec"}, {"backends/", "backends"}, {"plugins/", "plugins"}};
        for (const auto& f : kRuntimeFamilies)
            l.push_back({std::string("runtime/") + f.first + "/", std::string("runtime/") + f.first});
        l.push_back({"runtime/", "runtime"});
        l.push_back({"addonseek/", "addonseek"});
        l.push_back({"platform/", "platform"});
        return l;
    }();
    return list;
}

const std::map<std::string, std::set<std::string>>& allowed()
{
    static const std::map<std::string, std::set<std::string>> rules = [] {
        std::set<std::string> runtime = {"runtime"};
        for (const auto& f : kRuntimeFamilies)
            runtime.insert(std::string("runtime/") + f.first);
        auto with = [](std::set<std::string> a, const std::set<std::string>& b) {
            a.insert(b.begin(), b.end());
            return a;
        };
        std::map<std::string, std::set<std::string>> r = {
            {"platform", {"platform"}},
            {"addonseek", {"addonseek", "platform"}},
            {"runtime", with(runtime, {"platform"})},
            {"floor", {"floor", "platform"}},
            {"plugins", with(runtime, {"plugins", "floor", "addonseek", "platform"})},
            {"backends", with(runtime, {"backends", "plugins", "floor", "addonseek", "platform"})},
            {"codec", with(runtime, {"codec", "backends", "plugins", "floor", "addonseek", "platform"})},
        };
        for (const auto& f : kRuntimeFamilies) {
            std::set<std::string> mine = {"platform", std::string("runtime/") + f.first};
            for (const auto& below : kRuntimeFamilies)
                if (below.second < f.second)
                    mine.insert(std::string("runtime/") + below.first);
            r[std::string("runtime/") + f.first] = mine;
        }
        return r;
    }();
    return rules;
}

// The layer of a path relative to the source root; "above" for anything outside the
// library's folders (tools, tests, plug-ins), "" for a name that is no file of ours.
std::string layerOf(const QString& relative)
{
    for (const auto& f : folders()) {
        if (relative.startsWith(QString::fromStdString(f.first)))
            return f.second;
    }
    static const char* const outside[] = {"tools/", "tests/", "qtplugins/", "addons/", "bench/", "fuzz/"};
    for (const char* o : outside) {
        if (relative.startsWith(QLatin1String(o)))
            return "above";
    }
    return "";
}

// "file: includes header (layer a includes layer b)" for every include that points up.
QStringList upwardIncludes(const QString& root)
{
    QStringList found;
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    const QDir base(root);
    for (const auto& f : folders()) {
        const QString dir = root + QLatin1Char('/') + QString::fromStdString(f.first);
        if (!QFileInfo(dir).isDir())
            continue;
        QDirIterator it(dir, {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.in")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = base.relativeFilePath(path);
            const std::string from = layerOf(relative);
            if (from != f.second)
                continue; // a deeper folder's file, checked under its own prefix
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                const auto m = include.match(line);
                if (!m.hasMatch())
                    continue;
                QString target = m.captured(1);
                // A name beside the including file is of the same folder.
                if (QFileInfo::exists(QFileInfo(path).absolutePath() + QLatin1Char('/') + target))
                    target = base.relativeFilePath(QFileInfo(path).absolutePath() + QLatin1Char('/') + target);
                const std::string to = layerOf(QDir::cleanPath(target));
                if (to.empty())
                    continue; // generated or system header
                if (!allowed().at(from).count(to))
                    found << QStringLiteral("%1: includes %2 (%3 includes %4)")
                                 .arg(relative, m.captured(1), QString::fromStdString(from), QString::fromStdString(to));
            }
        }
    }
    return found;
}

void plant(const QString& root, const QString& relative, const QByteArray& text)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(Layers, NoFileIncludesALayerAboveItsOwn)
{
    const QStringList up = upwardIncludes(QStringLiteral(IMGKIT_SOURCE_DIR));
    EXPECT_TRUE(up.isEmpty()) << up.join(QLatin1Char('\n')).toStdString();
}

// The build knows the stack too: a family's target names (USES) every family it includes, so
// CMake refuses a circle before a compiler sees one.
TEST(Layers, EachRuntimeFamilyNamesTheFamiliesItIncludes)
{
    const QString root = QStringLiteral(IMGKIT_SOURCE_DIR "/runtime/");
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"runtime/([a-z0-9]+)/"));
    const QRegularExpression uses(QStringLiteral("^\\s*USES\\s+([a-z0-9 ]+)\\)?$"), QRegularExpression::MultilineOption);
    for (const auto& family : kRuntimeFamilies) {
        const QString name = QString::fromLatin1(family.first);
        QFile cmake(root + name + QStringLiteral("/CMakeLists.txt"));
        ASSERT_TRUE(cmake.open(QIODevice::ReadOnly)) << family.first;
        QSet<QString> named;
        const auto m = uses.match(QString::fromUtf8(cmake.readAll()));
        if (m.hasMatch()) {
            for (const QString& u : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                named.insert(u);
        }
        QDirIterator it(root + name, {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.in")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            while (!file.atEnd()) {
                const auto inc = include.match(QString::fromUtf8(file.readLine()));
                if (inc.hasMatch() && inc.captured(1) != name) {
                    EXPECT_TRUE(named.contains(inc.captured(1)))
                        << file.fileName().toStdString() << " includes runtime/" << inc.captured(1).toStdString()
                        << ", which cor_" << family.first << " does not name in USES";
                }
            }
        }
    }
}

// The check itself: upward includes in a planted tree are found, sideways and downward
// ones are not.
TEST(Layers, APlantedUpwardIncludeIsFound)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    plant(root, "backends/ImageNew.cpp", "#include \"backends/ImageNew.h\"\n#include \"codec/ImageWrapper.h\"\n");
    plant(root, "backends/ImageNew.h", "#include \"codec/base/ImageBase.h\"\n#include \"platform/wic/wic.h\"\n");
    plant(root, "codec/base/ImageBase.cpp", "#  include \"backends/WicCodec.h\"\n");
    plant(root, "platform/wic/x.cpp", "#include \"x.h\"\n#include \"tools/imgkit-cli/y.h\"\n");
    plant(root, "platform/wic/x.h", "");
    plant(root, "addonseek/Seek.cpp", "#include \"runtime/core/once.h\"\n");
    plant(root, "runtime/dirs/dirs.cpp", "#include \"platform/shell/folders.h\"\n#include \"codec/base/ImageFormats.h\"\n");
    plant(root, "runtime/configs/x.cpp", "#include \"runtime/core/cor.h\"\n#include \"runtime/i18n/i18n.h\"\n");
    plant(root, "runtime/cache/x.cpp", "#include \"runtime/i18n/i18n.h\"\n#include \"runtime/addons/addons.h\"\n");
    plant(root, "codec/KPhotoImage.cpp", "#include \"backends/ImagePixmap.h\"\n#include \"codec/base/ImageHost.h\"\n");
    const QStringList up = upwardIncludes(root);
    const QStringList expected = {
        "addonseek/Seek.cpp: includes runtime/core/once.h (addonseek includes runtime/core)",
        "backends/ImageNew.cpp: includes codec/ImageWrapper.h (backends includes codec)",
        "codec/base/ImageBase.cpp: includes backends/WicCodec.h (floor includes backends)",
        "platform/wic/x.cpp: includes tools/imgkit-cli/y.h (platform includes above)",
        "runtime/cache/x.cpp: includes runtime/addons/addons.h (runtime/cache includes runtime/addons)",
        "runtime/configs/x.cpp: includes runtime/i18n/i18n.h (runtime/configs includes runtime/i18n)",
        "runtime/dirs/dirs.cpp: includes codec/base/ImageFormats.h (runtime/dirs includes floor)",
    };
    QStringList sorted = up;
    sorted.sort();
    EXPECT_EQ(sorted, expected) << up.join(QLatin1Char('\n')).toStdString();
}

// The command uses only what libimgkit.so exports: its headers of ours are the exported ones.
TEST(Layers, TheHostProgramsIncludeOnlyExportedHeaders)
{
    const QSet<QString> exported = {QStringLiteral("codec/ImgkitInterface.h"), QStringLiteral("codec/ImgkitHostInterface.h"),
                                    QStringLiteral("codec/gdiplus_startup.h"), QStringLiteral("codec/imgkit_export.h")};
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    // So do the other programs and the Qt image plugin, which play a host's part.
    const char* const hosts[] = {"/tools/imgkit-cli", "/tools/imgkit-thumbnailer", "/tools/imgkit-view",
                                 "/qtplugins/imgkit"};
    for (const char* host : hosts) {
    QDirIterator it(QStringLiteral(IMGKIT_SOURCE_DIR) + QLatin1String(host), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        while (!file.atEnd()) {
            const auto m = include.match(QString::fromUtf8(file.readLine()));
            // The programs' own shared helpers (tools/common) are no part of the library.
            if (m.hasMatch() && !layerOf(m.captured(1)).empty() && !m.captured(1).startsWith(QLatin1String("tools/common/"))) {
                EXPECT_TRUE(exported.contains(m.captured(1))) << file.fileName().toStdString() << ": " << m.captured(1).toStdString();
            }
        }
    }
    EXPECT_GT(files, 0) << host;
    }
}
