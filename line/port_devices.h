// Which device file a port number means. COM n is the PC's n-th serial port,
// /dev/ttyS(n-1), unless BRENZOLO_COMn names another device: a USB adapter
// (/dev/ttyUSB0) for most users today, a pseudo-terminal in tests.
#pragma once

#include <QString>
#include <functional>

using EnvironmentLookup = std::function<QString(const QString &name)>;

// The process environment, as DevicePath reads it by default.
QString ProcessEnvironment(const QString &name);

// An empty result means no device stands for that number.
QString DevicePath(int port, const EnvironmentLookup &environment = ProcessEnvironment);
