// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "port_choices.h"

#include "path_kinds.h"
#include "settings_text.h"
#include "system_error_text.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another window holds the lock for the few milliseconds of a save; one that
// died holding it is seen at once, by its process number.
constexpr int kLockWaitMs = 5000;

QString About(const QString &file, const QString &what)
{
    return QStringLiteral("il file delle impostazioni %1 %2").arg(file, what);
}

// The first folder on the way to path that is not a folder, if one is not.
std::optional<QString> NotAFolderOnTheWay(const QString &path)
{
    QString step;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        step += u'/' + parts[i];
        struct stat info = {};
        if (::stat(QFile::encodeName(step).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            return QStringLiteral("%1 non è una cartella").arg(step);
    }
    return std::nullopt;
}

QString WhyUnreadable(int error, const QString &file)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("non si può leggere: permesso negato");
    case ELOOP:
        return QStringLiteral("è un ciclo di collegamenti simbolici");
    case ENOTDIR:
        return QStringLiteral("non si può leggere: %1")
            .arg(NotAFolderOnTheWay(QFileInfo(file).absoluteFilePath())
                     .value_or(SystemErrorText(error)));
    default:
        return QStringLiteral("non si può leggere: %1").arg(SystemErrorText(error));
    }
}

// The file as it is on disk, or why it cannot serve. Nothing that is not a
// regular file is opened, and the open does not wait: a FIFO put there after
// the check is caught by the descriptor's own type.
struct FileRead {
    enum class State { Absent, Read, Unreadable };
    State state = State::Absent;
    QByteArray content;
    QString why; // "è una cartella", for Unreadable
};

FileRead Unreadable(QString why)
{
    return {FileRead::State::Unreadable, {}, std::move(why)};
}

FileRead ReadFile(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return Unreadable(WhyUnreadable(errno, file));
    }
    if (::stat(path.constData(), &info) != 0) {
        if (errno == ENOENT)
            return Unreadable(QStringLiteral("è un collegamento a un file che non esiste"));
        return Unreadable(WhyUnreadable(errno, file));
    }
    if (!S_ISREG(info.st_mode))
        return Unreadable(
            QStringLiteral("non è un file normale, ma %1").arg(FileKindText(info.st_mode)));
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Unreadable(WhyUnreadable(errno, file));
    FileRead read{FileRead::State::Read, {}, {}};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Unreadable(QStringLiteral("non è un file normale"));
    }
    const FileRead tooLarge =
        Unreadable(QStringLiteral("è troppo grande: più di %1 byte").arg(kMostSettingsBytes));
    if (info.st_size > kMostSettingsBytes) {
        ::close(fd);
        return tooLarge;
    }
    // One byte past the most, in case the file grew since fstat.
    QByteArray buffer(kMostSettingsBytes + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < buffer.size()) {
        const auto got = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read = Unreadable(WhyUnreadable(errno, file));
            break;
        }
        if (got == 0)
            break;
        size += got;
    }
    ::close(fd);
    if (read.state != FileRead::State::Read)
        return read;
    if (size > kMostSettingsBytes)
        return tooLarge;
    buffer.truncate(size);
    read.content = std::move(buffer);
    return read;
}

// The file's text, or why it cannot serve.
struct TextRead {
    FileRead::State state = FileRead::State::Absent;
    QByteArray content;
    SettingsText text;
    QString why; // for Unreadable
};

TextRead ReadText(const QString &file)
{
    FileRead read = ReadFile(file);
    switch (read.state) {
    case FileRead::State::Absent:
        return {};
    case FileRead::State::Unreadable:
        return {read.state, {}, {}, std::move(read.why)};
    case FileRead::State::Read:
        break;
    }
    SettingsText text(read.content);
    return {read.state, std::move(read.content), std::move(text), {}};
}

// Made one folder at a time, so that the reason is the step that failed.
std::optional<QString> MakeFolder(const QString &folder)
{
    QString path;
    for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QByteArray name = QFile::encodeName(path);
        struct stat info = {};
        if (::stat(name.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return QStringLiteral("%1 non è una cartella").arg(path);
            continue;
        }
        // 0700, as the XDG base directories ask of a folder made for a file.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("la cartella %1 non si può creare: %2")
                .arg(path, SystemErrorText(errno));
    }
    return std::nullopt;
}

// $HOME where it is absolute; a relative one, which Qt takes as it is, would
// make the file another in every folder, so the password database's then.
QString HomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(u'/'))
        return home;
    if (const passwd *user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return QFile::decodeName(user->pw_dir);
    return QStringLiteral("/");
}

} // namespace

QString DefaultSettingsFile()
{
    // Where QSettings("brenzolo", "brenzolo") kept it, but never relative to
    // the folder the program was started in: the XDG base directories ignore
    // a relative XDG_CONFIG_HOME, as QStandardPaths does in Qt 6.8, where
    // Qt 6.4's takes it as it is.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(u'/'))
        config = HomeFolder() + QStringLiteral("/.config");
    return config + QStringLiteral("/brenzolo/brenzolo.conf");
}

SettingsPortChoices::SettingsPortChoices(QString file)
    : file_(file.isEmpty() ? DefaultSettingsFile() : std::move(file))
{
}

SavedChoice SettingsPortChoices::Saved(int port) const
{
    const TextRead read = ReadText(file_);
    if (read.state == FileRead::State::Unreadable)
        return {std::nullopt, About(file_, read.why)};
    const PortSetting setting = read.text.Port(port);
    if (setting.fault)
        return {std::nullopt, About(file_, *setting.fault)};
    return {setting.device, std::nullopt};
}

std::optional<QString> SettingsPortChoices::Save(int port, const QString &device)
{
    return Change(port, device);
}

std::optional<QString> SettingsPortChoices::Forget(int port)
{
    return Change(port, std::nullopt);
}

std::optional<QString> SettingsPortChoices::Change(int port, const std::optional<QString> &device)
{
    const auto cannot = [this](const QString &why) {
        return QStringLiteral("il file delle impostazioni %1 non si può salvare, perché %2")
            .arg(file_, why);
    };
    // What cannot be read is not written over: the user's own text in it
    // would be lost, and a FIFO would hold the write for ever.
    const auto unwritable = [](const TextRead &read) -> std::optional<QString> {
        if (read.state == FileRead::State::Unreadable)
            return read.why;
        return read.text.broken();
    };
    if (device && NotADevicePath(*device))
        return cannot(QStringLiteral("%1 non è il percorso di un dispositivo").arg(*device));
    TextRead read = ReadText(file_);
    if (const auto why = unwritable(read))
        return cannot(*why);
    if (read.state == FileRead::State::Absent) {
        if (!device)
            return std::nullopt;
        if (const auto why = MakeFolder(QFileInfo(file_).absolutePath()))
            return cannot(*why);
    }

    // The lock QSettings took, so that two windows, even one of an older
    // brenzolo, never write at once and lose each other's choice; the file
    // is read again under it, as the other window may have just saved.
    const QString lockName = QFileInfo(file_).absoluteFilePath() + QStringLiteral(".lock");
    QLockFile lock(lockName);
    if (!lock.tryLock(kLockWaitMs)) {
        switch (lock.error()) {
        case QLockFile::LockFailedError:
            return cannot(
                QStringLiteral("un altro programma lo tiene bloccato (%1)").arg(lockName));
        case QLockFile::PermissionError:
            return cannot(QStringLiteral("il file di blocco %1 non si può creare: permesso negato")
                              .arg(lockName));
        default:
            return cannot(QStringLiteral("il file di blocco %1 non si può creare").arg(lockName));
        }
    }
    read = ReadText(file_);
    if (const auto why = unwritable(read))
        return cannot(*why);
    const QByteArray after = read.text.With(port, device);
    if (read.state == FileRead::State::Read && after == read.content)
        return std::nullopt;

    // A temporary file beside it, synced and renamed over it: a crash leaves
    // the old file or the new one, never half of one. Through a link, the
    // file it leads to is replaced, and the link stays.
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly) || out.write(after) != after.size() || !out.commit())
        return cannot(QStringLiteral("la scrittura non è riuscita"));
    return std::nullopt;
}
