// Output of imgkit-cor: UTF-8 lines on stdout, errors as one line on stderr.
#include "tools/imgkit-cor/command.h"

#include <cstdio>

#include "tools/common/CommandLine.h"

namespace corcli {

void printLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void printValue(const QVariant& value)
{
    if (value.type() == QVariant::StringList || value.type() == QVariant::List) {
        for (const QVariant& item : value.toList())
            printLine(item.toString());
        return;
    }
    printLine(value.toString());
}

int fail(const QString& message, int code)
{
    // A usage or input error says where the help is, as every imgkit program does.
    QString line = QStringLiteral("imgkit-cor: ") + message;
    if (code == 2)
        line += QLatin1String(message.endsWith(QLatin1Char('.')) ? " " : ". ") +
                imgkit_tools::said(imgkit_tools::words::kTryHelp, QStringLiteral("imgkit-cor"));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return code;
}

} // namespace corcli
