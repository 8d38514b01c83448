#include "port_devices.h"

#include <QtGlobal>

QString ProcessEnvironment(const QString &name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString DevicePath(int port, const EnvironmentLookup &environment)
{
    if (port < 1)
        return {};
    const QString named = environment(QStringLiteral("BRENZOLO_COM%1").arg(port));
    if (!named.isEmpty())
        return named;
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}
