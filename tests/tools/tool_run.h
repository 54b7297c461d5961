// Runs one of the build's programs as a person or a desktop does: its exit code, and what it
// wrote to stdout and to stderr, each on its own.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tooltest {

struct Run {
    int exit = -1; // -1: did not start or did not end
    QString out, err;
};

inline QString program(const char* name)
{
    return QStringLiteral(IMGKIT_BINARY_DIR "/tools/") + QLatin1String(name) + QLatin1Char('/') + QLatin1String(name);
}

inline Run run(const QString& path, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(path, args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out or did not start: ") + path;
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace tooltest
