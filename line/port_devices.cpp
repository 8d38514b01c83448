// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "port_devices.h"

#include "terminal_devices.h"

#include "path_kinds.h"
#include "port_choices.h"
#include "serial_catalogue.h"

#include <QFile>
#include <QtGlobal>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Turns a port number into a device path and records the user's choices. Binding asks the possible
// sources in a fixed order and stops at the first that answers. Choose and ChooseDefault write
// through PortChoices and hand the result to Keep, which holds in unsaved_ what the file did not
// take. Binding looks there before the file, so a failed save still counts for the session. The
// free functions build names and paths, and find the console device numbers that IsConsole
// compares.
std::optional<QString> ProcessEnvironment(const QString &name)
{
    const QByteArray key = name.toLocal8Bit();
    // Tested first, because reading an unset variable gives an empty string too, and the two must
    // stay distinct.
    if (!qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

QString PortVariable(int port)
{
    return QStringLiteral("BRENZOLO_COM%1").arg(port);
}

QString PortOption(int port)
{
    return QStringLiteral("--com%1").arg(port);
}

QString DeviceOption()
{
    return QStringLiteral("--port");
}

QString DefaultDevice(int port)
{
    // No range check here: port 0 would give /dev/ttyS-1, so Binding turns away numbers below 1
    // beforehand.
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

QString DevicePathFor(const QString &name)
{
    // Empty text must stay empty, or an option given as nothing would become "/dev/" and count as
    // a device.
    if (name.isEmpty() || name.startsWith(u'/'))
        return name;
    return QStringLiteral("/dev/") + name;
}

std::optional<QString> NotADevice(const QString &path)
{
    struct stat info = {};
    // stat follows links, so a by-id link is judged by its target. Any failure of stat, not just
    // absence, raises no objection here.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISCHR(info.st_mode))
        return std::nullopt;
    return FileKindText(info.st_mode);
}

namespace {

QByteArray ReadSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// The controlling terminal's device number, from field 7 of /proc/self/stat
// (after the name in parentheses, which may hold spaces); 0 when there is none.
quint64 ControllingTerminal()
{
    const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/self/stat"));
    // Cut at the last parenthesis, since the name may hold one itself. What remains starts at
    // field 3, so field 7 is index 4.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() < 5)
        return 0;
    const unsigned number = fields[4].toUInt();
    // The major is in bits 8 to 19; the minor is split between bits 0 to 7 and bits 20 up. 34817
    // (0x8801) gives major 136, minor 1.
    return makedev((number >> 8) & 0xfff, (number & 0xff) | ((number >> 12) & 0xfff00));
}

} // namespace

QList<quint64> SystemConsoles(const QString &sysRoot)
{
    // The numbers Linux gives these for good (Documentation/admin-guide/devices.txt):
    // a bind mount over /dev/console cannot hide the console from this.
    QList<quint64> consoles = {makedev(5, 1), makedev(4, 0), makedev(5, 0)};
    if (const quint64 own = ControllingTerminal())
        consoles.append(own);
    const QList<QByteArray> active =
        ReadSmallFile(sysRoot + QStringLiteral("/class/tty/console/active"))
            .simplified()
            .split(' ');
    for (const QByteArray &name : active) {
        // An absent list still splits into one empty name. A slash or leading dot could lead the
        // path out of class/tty.
        if (name.isEmpty() || name.contains('/') || name.startsWith('.'))
            continue;
        const QList<QByteArray> number =
            ReadSmallFile(sysRoot +
                          QStringLiteral("/class/tty/%1/dev").arg(QString::fromLatin1(name)))
                .trimmed()
                .split(':');
        bool majorOk = false, minorOk = false;
        // "4:64" gives makedev(4, 64); an entry that does not parse is skipped and the rest still
        // count.
        if (number.size() == 2) {
            const unsigned major = number[0].toUInt(&majorOk);
            const unsigned minor = number[1].toUInt(&minorOk);
            if (majorOk && minorOk)
                consoles.append(makedev(major, minor));
        }
    }
    return consoles;
}

PortDevices::PortDevices(EnvironmentLookup environment, QMap<int, QString> options,
                         PortChoices *choices, const SerialCatalogue *catalogue,
                         BindingSource optionSource)
    : environment_(std::move(environment)), options_(std::move(options)),
      optionSource_(optionSource), choices_(choices), catalogue_(catalogue),
      otherDevice_([](const QString &path) { return ::IsOtherDevice(path); })
{
}

PortBinding PortDevices::Binding(int port) const
{
    if (port < 1)
        return {};
    if (const auto option = options_.constFind(port); option != options_.cend())
        return {DevicePathFor(*option), optionSource_};
    if (const auto named = environment_(PortVariable(port)))
        return {DevicePathFor(*named), BindingSource::Environment};
    // Ahead of the saved file, which still holds the older choice when a save failed.
    if (const auto kept = unsaved_.constFind(port); kept != unsaved_.cend())
        return *kept;
    if (choices_) {
        const SavedChoice saved = choices_->Saved(port);
        if (saved.device)
            return {*saved.device, BindingSource::Saved};
        if (saved.unreadable)
            return {{}, BindingSource::Saved, *saved.unreadable};
    }
    return {DefaultDevice(port), BindingSource::Default};
}

ChoiceOutcome PortDevices::Choose(int port, const QString &name)
{
    const QString device = DevicePathFor(name);
    // Before the file system is asked: a path cut short at a NUL would be
    // another file's.
    auto refused = NotADevicePath(device);
    if (!refused)
        refused = NotADevice(device);
    if (refused)
        return {std::move(refused), std::nullopt};
    const QString kept = catalogue_ ? catalogue_->StableName(device) : device;
    return Keep(port, {kept, BindingSource::Saved},
                choices_ ? choices_->Save(port, kept) : std::nullopt);
}

ChoiceOutcome PortDevices::ChooseDefault(int port)
{
    // If Forget fails, the default itself goes into unsaved_, so it outranks the old choice still
    // in the file.
    return Keep(port, {DefaultDevice(port), BindingSource::Default},
                choices_ ? choices_->Forget(port) : std::nullopt);
}

ChoiceOutcome PortDevices::Keep(int port, PortBinding binding, std::optional<QString> notSaved)
{
    // A choice that is in the file is read from there, so that another window's
    // later choice is seen; one that is not stays here, for this session.
    if (notSaved)
        unsaved_.insert(port, std::move(binding));
    else
        unsaved_.remove(port);
    return {std::nullopt, std::move(notSaved)};
}

bool PortDevices::IsConsole(const QString &path) const
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // Comparing device numbers recognises a console under any link or node name.
    return consoles_().contains(static_cast<quint64>(info.st_rdev));
}
