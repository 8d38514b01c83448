// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "port_texts.h"

#include "serial_catalogue.h"

#include <QFileInfo>
#include <QStringList>

// Builds the Italian texts that say which device a port means and where that choice came from.
// SourceText words the origin for both BoundElsewhereText and PortToolTip. PortToolTip also asks
// the file system at each call, so its text follows adapters being plugged in or pulled out.
QString FoundDeviceText(const SerialDeviceInfo &device)
{
    if (device.description.isEmpty())
        return device.path;
    return QStringLiteral("%1 (%2)").arg(device.path, device.description);
}

QString DeviceMenuText(const SerialDeviceInfo &device)
{
    QStringList about;
    // Empty parts are dropped before joining, so a missing manufacturer leaves no stray comma.
    for (const QString &part : {device.description, device.manufacturer, device.serialNumber})
        if (!part.isEmpty())
            about.append(part);
    if (about.isEmpty())
        return device.path;
    return device.path + QStringLiteral(": ") + about.join(QStringLiteral(", "));
}

QString DeviceMenuTitle(int port)
{
    return QStringLiteral("Dispositivo per COM %1").arg(port);
}

QString DefaultDeviceText(int port)
{
    return QStringLiteral("Predefinito (%1)").arg(DefaultDevice(port));
}

QString OtherDeviceText()
{
    return QStringLiteral("Altro dispositivo…");
}

QString OtherDevicePrompt(int port)
{
    return QStringLiteral("Percorso del dispositivo per COM %1:").arg(port);
}

QString CancelText()
{
    return QStringLiteral("Annulla");
}

namespace {

QString SourceText(int port, BindingSource source)
{
    switch (source) {
    case BindingSource::Option:
        return QStringLiteral("dall'opzione %1").arg(PortOption(port));
    case BindingSource::Environment:
        return QStringLiteral("dalla variabile d'ambiente %1").arg(PortVariable(port));
    case BindingSource::Direct:
        return QStringLiteral("dall'opzione %1").arg(DeviceOption());
    case BindingSource::Default:
        return QStringLiteral("predefinito");
    // The user's own choice needs no explanation: the empty text makes PortToolTip leave the note
    // out.
    case BindingSource::Saved:
        break;
    }
    return {};
}

} // namespace

QString BoundElsewhereText(int port, BindingSource source)
{
    return QStringLiteral("Scelto %1").arg(SourceText(port, source));
}

QString PortToolTip(int port, const PortBinding &binding)
{
    if (binding.device.isEmpty()) {
        // Checked before the source, which is Saved here and would otherwise end in the message
        // about an empty variable.
        if (!binding.unreadable.isEmpty())
            return QStringLiteral("Nessun dispositivo: %1").arg(binding.unreadable);
        if (binding.source == BindingSource::Option)
            return QStringLiteral("Nessun dispositivo: l'opzione %1 è vuota").arg(PortOption(port));
        return QStringLiteral("Nessun dispositivo: la variabile d'ambiente %1 è vuota")
            .arg(PortVariable(port));
    }
    const QString source = SourceText(port, binding.source);

    QString device = binding.device;
    const QFileInfo file(binding.device);
    // Empty when the path leads nowhere. A by-id link shows its target, as in "… (/dev/ttyUSB0)",
    // while a path that is already canonical is not repeated.
    const QString target = file.canonicalFilePath();
    if (!target.isEmpty() && target != file.absoluteFilePath())
        device += QStringLiteral(" (%1)").arg(target);
    QStringList notes;
    if (!source.isEmpty())
        notes.append(source);
    // exists() follows links: a by-id link whose adapter is out is absent.
    if (!file.exists())
        notes.append(QStringLiteral("non collegato"));
    // Holds just for a saved choice whose device exists. An absent default reads "predefinito, non
    // collegato" on the second line.
    if (notes.isEmpty())
        return device;
    return device + u'\n' + notes.join(QStringLiteral(", "));
}
