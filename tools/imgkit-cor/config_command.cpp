// imgkit-cor config: the product configuration as cor::configs reads it, and entries
// written for administrators.
//   config get KEY [--sources N]   cor::configs::getValue (AllConfigFiles = 7 by default); a list
//                                  one element a line; found but empty: an empty line;
//                                  absent: no output, exit 1
//   config set (--encrypted|--plain) (oem|product|FILE) GROUP NAME VALUE
//                                  one entry, enciphered with the build's configuration
//                                  key or plain, into oem.ini, product.dat (where the
//                                  library reads them) or FILE; every other byte of the
//                                  file is kept and it is replaced atomically. product.dat
//                                  holds enciphered entries only. Exit 2, with nothing
//                                  written, for an entry the file's readers would read
//                                  otherwise or a file that cannot be changed safely; 3 for
//                                  a failed write, with its reason.
#include "tools/imgkit-cor/command.h"

#include <QDir>
#include <QFileInfo>

#include "runtime/configs/configs.h"
#include "runtime/core/status.h"

namespace corcli {

namespace {

int get(const QStringList& args)
{
    if (args.isEmpty())
        return fail(QStringLiteral("usage: config get KEY [--sources N]"));
    const QString key = args[0];
    unsigned sources = AllConfigFiles;
    if (args.size() == 3 && args[1] == QLatin1String("--sources")) {
        bool ok = false;
        sources = args[2].toUInt(&ok, 0);
        if (!ok)
            return fail(QStringLiteral("--sources needs a number, not %1").arg(args[2]));
    } else if (args.size() != 1) {
        return fail(QStringLiteral("usage: config get KEY [--sources N]"));
    }
    const QVariant value = cor::configs::getValue(key, sources);
    if (value.isNull())
        return 1;
    printValue(value);
    return 0;
}

int set(const QStringList& args)
{
    if (args.size() != 5)
        return fail(QStringLiteral("usage: config set (--encrypted|--plain) (oem|product|FILE) GROUP NAME VALUE"));
    const QString mode = args[0];
    if (mode != QLatin1String("--encrypted") && mode != QLatin1String("--plain"))
        return fail(QStringLiteral("config set needs --encrypted or --plain, not %1").arg(mode));
    const bool encrypted = mode == QLatin1String("--encrypted");
    QString file = args[1];
    if (file == QLatin1String("oem")) {
        file = cor::configs::oemConfigFilePath();
    } else if (file == QLatin1String("product")) {
        if (!encrypted)
            return fail(QStringLiteral("product.dat holds enciphered entries only: use --encrypted"));
        file = cor::configs::productConfigFilePath();
    }
    const QString group = args[2];
    const QString name = args[3];
    const QString value = args[4];
    if (group.isEmpty() || name.isEmpty())
        return fail(QStringLiteral("GROUP and NAME must not be empty"));
    if (group.contains(QLatin1Char('/')) || name.contains(QLatin1Char('/')))
        return fail(QStringLiteral("GROUP and NAME must not contain '/'"));

    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(file), 3);
    if (!cor::configs::setConfigEntry(info.absoluteFilePath(), group, name, value, encrypted)) {
        const cor::StatusResult why = cor::lastStatus();
        switch (why.code) {
        case cor::Status::Ambiguous:
            return fail(QStringLiteral("%1: the readers of the file would not all read this entry as written; "
                                       "nothing written")
                            .arg(file));
        case cor::Status::Unparsable:
        case cor::Status::UnsafeContent:
            return fail(QStringLiteral("%1; nothing written").arg(why.text()));
        case cor::Status::InvalidArgument:
            return fail(QStringLiteral("GROUP, NAME or VALUE cannot be written (a line break, '=' or ']' "
                                       "where it would change the file's lines)"));
        default:
            return fail(QStringLiteral("cannot write %1").arg(why.text()), 3);
        }
    }
    return 0;
}

} // namespace

int runConfig(const QStringList& args)
{
    if (!args.isEmpty() && args[0] == QLatin1String("get"))
        return get(args.mid(1));
    if (!args.isEmpty() && args[0] == QLatin1String("set"))
        return set(args.mid(1));
    return fail(QStringLiteral("usage: config get KEY [--sources N] | config set ..."));
}

} // namespace corcli
