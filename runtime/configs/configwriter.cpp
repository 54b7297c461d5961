// cor::configs::setConfigEntry: one entry written into a configuration file for the
// administrators' tool, as the profile-string writer writes it, and only where the two kinds
// of reader of these files (the Qt INI readers of KConfigsReader and the profile-string
// reader of getRawConfig and the installation discovery) will read back what was written.
#include "runtime/configs/configs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>

#include "platform/profile/profile.h"
#include "platform/profile/writer.h"
#include "platform/system/files.h"
#include "runtime/core/status.h"

namespace cor::configs {

namespace {

bool fail(Status code, const QString& subject)
{
    detail::setLastStatus(code, subject);
    return false;
}

// The reason of a failed read or replace of the file: the file helpers refuse what is not a
// regular file with EINVAL (EISDIR for a folder) and a file above their bound with EFBIG.
Status fileStatus(int err)
{
    if (err == EINVAL || err == EISDIR)
        return Status::NotRegularFile;
    return statusFromErrno(err);
}

// Whether Qt's INI reader, as KConfigsReader opens it, reads `value` as a single text at
// group/name of the file content `bytes`.
bool qtReadsBack(const std::string& bytes, const QString& group, const QString& name, const QString& value,
                 bool* couldCheck)
{
    *couldCheck = false;
    QTemporaryFile tmp;
    if (!tmp.open() || tmp.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !tmp.flush())
        return false;
    *couldCheck = true;
    QSettings settings(tmp.fileName(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.setFallbacksEnabled(false);
    const QVariant read = settings.value(group + QLatin1Char('/') + name);
    return settings.status() == QSettings::NoError && read.type() == QVariant::String && read.toString() == value;
}

} // namespace

bool setConfigEntry(const QString& fileName, const QString& group, const QString& name, const QString& value,
                    bool encrypted)
{
    if (fileName.isEmpty() || group.isEmpty() || name.isEmpty() || group.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('/')))
        return fail(Status::InvalidArgument, fileName);
    const QString entryName = encrypted ? encipherText(name) : name;
    const QString entryValue = encrypted ? encipherText(value) : value;
    const std::string path = QFileInfo(fileName).absoluteFilePath().toStdString();

    std::string bytes;
    int err = 0;
    if (!sys::readWholeFile(path, bytes, 64u << 20, &err) && err != ENOENT)
        return fail(err == EFBIG ? Status::Unparsable : fileStatus(err), fileName);
    std::string next;
    const sys::Status planned = profile::updateText(bytes, group.toStdU16String(), entryName.toStdU16String(),
                                                    entryValue.toStdU16String(), next);
    switch (planned) {
    case sys::ERROR_SUCCESS:
        break;
    case sys::ERROR_UNSUPPORTED_TYPE:
        return fail(Status::UnsafeContent, fileName);
    case sys::ERROR_INVALID_DATA:
        return fail(Status::Unparsable, fileName);
    default:
        return fail(Status::InvalidArgument, fileName);
    }

    // Both readers must see the entry as written; the profile-string reader takes the first
    // of two equal names and trims and unquotes, Qt's reader splits at commas, undoes
    // escapes and quotes and reads non-ASCII names byte by byte.
    const profile::Document doc = profile::Document::parse(next);
    const profile::Document::Entry* e = doc.entry(group.trimmed().toStdU16String(), entryName.toStdU16String());
    if (!e || QString::fromStdU16String(e->value) != entryValue)
        return fail(Status::Ambiguous, fileName);
    bool checked = false;
    if (!qtReadsBack(next, group, entryName, entryValue, &checked))
        return fail(checked ? Status::Ambiguous : statusFromErrno(errno), QDir::tempPath());

    if (next != bytes || err == ENOENT) {
        if (!sys::replaceFile(path, next, &err))
            return fail(fileStatus(err), fileName);
    }
    detail::setLastStatusOk();
    return true;
}

} // namespace cor::configs
