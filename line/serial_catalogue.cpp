// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "serial_catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

// Ties the system's port list to the links in one folder by canonical path, the file a path
// finally leads to. The link table is rebuilt at each lookup, so a replugged adapter shows at
// once.
QList<SerialDeviceInfo> SystemSerialDevices()
{
    QList<SerialDeviceInfo> devices;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        devices.append({port.systemLocation(),
                        {},
                        port.description(),
                        port.manufacturer(),
                        port.serialNumber()});
    return devices;
}

bool SameDevice(const QString &a, const QString &b)
{
    const QString target = QFileInfo(a).canonicalFilePath();
    // Two absent paths both resolve to an empty string and would otherwise match.
    return !target.isEmpty() && target == QFileInfo(b).canonicalFilePath();
}

SerialCatalogue::SerialCatalogue(SerialDeviceLister lister, QString byIdFolder)
    : lister_(std::move(lister)), byIdFolder_(std::move(byIdFolder))
{
}

namespace {

// Each link in the folder, by the device it leads to now.
QHash<QString, QString> LinksByTarget(const QString &folder)
{
    QHash<QString, QString> links;
    const QDir dir(folder);
    // Without System, links to device files would be left out.
    for (const QFileInfo &link : dir.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        // First by name wins: if a and b both lead to /dev/ttyUSB0, a is kept.
        if (link.isSymLink() && !target.isEmpty() && !links.contains(target))
            links.insert(target, link.absoluteFilePath());
    }
    return links;
}

} // namespace

QList<SerialDeviceInfo> SerialCatalogue::Present() const
{
    QList<SerialDeviceInfo> devices = lister_();
    const QHash<QString, QString> links = LinksByTarget(byIdFolder_);
    for (SerialDeviceInfo &device : devices)
        device.stableLink = links.value(QFileInfo(device.path).canonicalFilePath());
    return devices;
}

QString SerialCatalogue::StableName(const QString &path) const
{
    // Compares folders as text, so a link whose device is absent is still returned as it is.
    if (QFileInfo(path).absolutePath() == QDir(byIdFolder_).absolutePath())
        return path;
    // An absent path resolves to empty, never a key, and so comes back unchanged.
    return LinksByTarget(byIdFolder_).value(QFileInfo(path).canonicalFilePath(), path);
}
