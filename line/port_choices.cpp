// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "port_choices.h"

#include "path_kinds.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Key(int port)
{
    return QStringLiteral("ports/com%1").arg(port);
}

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
                     .value_or(qt_error_string(error)));
    default:
        return QStringLiteral("non si può leggere: %1").arg(qt_error_string(error));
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
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read = Unreadable(WhyUnreadable(errno, file));
            break;
        }
        if (got == 0)
            break;
        read.content.append(buffer, got);
    }
    ::close(fd);
    return read;
}

// The settings in content, parsed afresh. QSettings keeps every file it has
// parsed in a cache of its own and does not parse an unchanged file again, nor
// say again that it did not parse: each read gets a copy of its own, so that a
// file that does not parse says so every time.
struct Parsed {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QSettings> settings;
};

Parsed Parse(const QByteArray &content)
{
    Parsed parsed{std::make_unique<QTemporaryDir>(), nullptr};
    const QString copy = parsed.dir->filePath(QStringLiteral("brenzolo.conf"));
    QFile out(copy);
    if (parsed.dir->isValid() && out.open(QIODevice::WriteOnly) &&
        out.write(content) == content.size() && out.flush())
        parsed.settings = std::make_unique<QSettings>(copy, QSettings::IniFormat);
    return parsed;
}

std::optional<QString> WhyNotParsed(const Parsed &parsed)
{
    if (!parsed.settings)
        return QStringLiteral("non si può leggere: manca lo spazio per una sua copia temporanea");
    if (parsed.settings->status() != QSettings::NoError)
        return QStringLiteral("non è scritto nel formato delle impostazioni");
    return std::nullopt;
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
                .arg(path, qt_error_string(errno));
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
    const FileRead read = ReadFile(file_);
    switch (read.state) {
    case FileRead::State::Absent:
        return {};
    case FileRead::State::Unreadable:
        return {std::nullopt, About(file_, read.why)};
    case FileRead::State::Read:
        break;
    }
    const Parsed parsed = Parse(read.content);
    if (const auto why = WhyNotParsed(parsed))
        return {std::nullopt, About(file_, *why)};
    const QVariant value = parsed.settings->value(Key(port));
    if (!value.isValid())
        return {};
    // A hand-edited file may hold a list, a number or garbage here.
    const QString device = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (!device.startsWith(u'/'))
        return {std::nullopt,
                About(file_, QStringLiteral("dà per com%1 qualcosa che non è il percorso di un "
                                            "dispositivo")
                                 .arg(port))};
    return {device, std::nullopt};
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
    // What cannot be read is not written over: the user's own edits in it
    // would be lost, and a FIFO would hold the write for ever.
    const FileRead read = ReadFile(file_);
    if (read.state == FileRead::State::Unreadable)
        return cannot(read.why);
    if (read.state == FileRead::State::Read)
        if (const auto why = WhyNotParsed(Parse(read.content)))
            return cannot(*why);
    if (read.state == FileRead::State::Absent)
        if (const auto why = MakeFolder(QFileInfo(file_).absolutePath()))
            return cannot(*why);

    QSettings settings(file_, QSettings::IniFormat);
    if (device)
        settings.setValue(Key(port), *device);
    else
        settings.remove(Key(port));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return cannot(QStringLiteral("la scrittura non è riuscita"));
    return std::nullopt;
}
