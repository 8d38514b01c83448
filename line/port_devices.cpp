// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "port_devices.h"

#include "port_choices.h"
#include "serial_catalogue.h"

#include <QFile>
#include <QtGlobal>

#include <sys/stat.h>

std::optional<QString> ProcessEnvironment(const QString &name)
{
    const QByteArray key = name.toLocal8Bit();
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
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

QString DevicePathFor(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/'))
        return name;
    return QStringLiteral("/dev/") + name;
}

std::optional<QString> NotADevice(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    switch (info.st_mode & S_IFMT) {
    case S_IFCHR:
        return std::nullopt;
    case S_IFREG:
        return QStringLiteral("un file normale");
    case S_IFDIR:
        return QStringLiteral("una cartella");
    case S_IFIFO:
        return QStringLiteral("una FIFO");
    case S_IFSOCK:
        return QStringLiteral("un socket");
    case S_IFBLK:
        return QStringLiteral("un dispositivo a blocchi");
    default:
        return QStringLiteral("un file di tipo sconosciuto");
    }
}

PortDevices::PortDevices(EnvironmentLookup environment, QMap<int, QString> options,
                         PortChoices *choices, const SerialCatalogue *catalogue,
                         BindingSource optionSource)
    : environment_(std::move(environment)), options_(std::move(options)),
      optionSource_(optionSource), choices_(choices), catalogue_(catalogue)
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
    if (choices_)
        if (const auto saved = choices_->Saved(port))
            return {*saved, BindingSource::Saved};
    return {DefaultDevice(port), BindingSource::Default};
}

std::optional<QString> PortDevices::Choose(int port, const QString &name)
{
    const QString device = DevicePathFor(name);
    if (auto refused = NotADevice(device))
        return refused;
    if (choices_)
        choices_->Save(port, catalogue_ ? catalogue_->StableName(device) : device);
    return std::nullopt;
}

void PortDevices::ChooseDefault(int port)
{
    if (choices_)
        choices_->Forget(port);
}
