// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "port_choices.h"

#include <QSettings>
#include <memory>

namespace {

QString Key(int port)
{
    return QStringLiteral("ports/com%1").arg(port);
}

} // namespace

SettingsPortChoices::SettingsPortChoices(QString file) : file_(std::move(file)) {}

namespace {

std::unique_ptr<QSettings> Open(const QString &file)
{
    if (file.isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("brenzolo"), QStringLiteral("brenzolo"));
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

std::optional<QString> SettingsPortChoices::Saved(int port) const
{
    const auto settings = Open(file_);
    if (settings->status() != QSettings::NoError) {
        qWarning("brenzolo: %s cannot be read; no saved port choice is used",
                 qUtf8Printable(settings->fileName()));
        return std::nullopt;
    }
    const QVariant value = settings->value(Key(port));
    if (!value.isValid())
        return std::nullopt;
    // A hand-edited file may hold a list, a number or garbage here.
    const QString device = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (!device.startsWith(u'/')) {
        qWarning("brenzolo: %s: %s is not a device path; ignored",
                 qUtf8Printable(settings->fileName()), qUtf8Printable(Key(port)));
        return std::nullopt;
    }
    return device;
}

void SettingsPortChoices::Save(int port, const QString &device)
{
    const auto settings = Open(file_);
    settings->setValue(Key(port), device);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        qWarning("brenzolo: the port choice could not be saved in %s",
                 qUtf8Printable(settings->fileName()));
}

void SettingsPortChoices::Forget(int port)
{
    const auto settings = Open(file_);
    settings->remove(Key(port));
    settings->sync();
    if (settings->status() != QSettings::NoError)
        qWarning("brenzolo: the port choice could not be saved in %s",
                 qUtf8Printable(settings->fileName()));
}
