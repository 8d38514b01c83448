// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The serial devices present now, as the user picks among them. The list comes
// from QSerialPortInfo, which reads udev and sysfs and opens no device; the
// stable names come from udev's /dev/serial/by-id links. Both sources can be
// replaced, so tests run on a fake list and a folder of their own.
#pragma once

#include <QList>
#include <QString>
#include <functional>

struct SerialDeviceInfo {
    QString path;       // "/dev/ttyUSB0"
    QString stableLink; // "/dev/serial/by-id/usb-FTDI_…-if00-port0", or empty
    QString description;
    QString manufacturer;
    QString serialNumber;
};

using SerialDeviceLister = std::function<QList<SerialDeviceInfo>()>;

// The system's list, with no stable links filled in.
QList<SerialDeviceInfo> SystemSerialDevices();

class SerialCatalogue {
public:
    explicit SerialCatalogue(SerialDeviceLister lister = SystemSerialDevices,
                             QString byIdFolder = QStringLiteral("/dev/serial/by-id"));

    // Read afresh at every call: the user asks rarely, and adapters come and go.
    QList<SerialDeviceInfo> Present() const;

    // The by-id link that leads to the same device as path, or path itself when
    // there is none (or path is such a link already).
    QString StableName(const QString &path) const;

private:
    SerialDeviceLister lister_;
    QString byIdFolder_;
};

// Whether two paths lead to the same device file now. A link to a device that
// is absent leads nowhere, and matches nothing.
bool SameDevice(const QString &a, const QString &b);
