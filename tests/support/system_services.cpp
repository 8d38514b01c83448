// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "system_services.h"

#include "service_process.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <unistd.h>

namespace {

const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString kRtkitDaemon = QStringLiteral("/usr/libexec/rtkit-daemon");
// The only folder of rules polkitd reads besides the packages' own
// (/usr/share/polkit-1/rules.d), and the one an administrator writes in.
const QString kMachinesRules = QStringLiteral("/etc/polkit-1/rules.d");

// Anyone may connect; nothing is started on demand, so that a name is owned
// only by a daemon the test started.
const char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Stands in for the local, active session polkit's defaults for the action
// want, for whoever asks.
const char kGrantRule[] = R"(polkit.addRule(function(action, subject) {
    if (action.id == "org.freedesktop.RealtimeKit1.acquire-real-time")
        return polkit.Result.YES;
});
)";

// The test's folder over the machine's rules, in a mount namespace of the
// command's own whose mounts propagate nowhere, then the command: sh's $0 is
// the folder, "$@" the command.
const QString kCovered =
    QStringLiteral("mount --bind \"$0\" %1 && exec \"$@\"").arg(kMachinesRules);

QStringList Covered(const QString &rules, const QStringList &command)
{
    return QStringList{QStringLiteral("--mount"),
                       QStringLiteral("--propagation"),
                       QStringLiteral("private"),
                       QStringLiteral("sh"),
                       QStringLiteral("-c"),
                       kCovered,
                       rules} +
           command;
}

std::atomic<unsigned> questions{0};

bool Written(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text) == text.size() && file.flush();
}

} // namespace

PrivateSystemBus::PrivateSystemBus()
{
    if (!dir_.isValid())
        return;
    // polkitd's own user, and a client that is not root, reach the socket;
    // no one else lists the folder.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ExeGroup | QFile::ExeOther);
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    if (!Written(
            config,
            QString::fromLatin1(kBusConfig).arg(dir_.filePath(QStringLiteral("socket"))).toUtf8()))
        return;
    daemon_.setProcessEnvironment(Bare(dir_.path()));
    TiedToTheTest(daemon_);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(kServiceStartMs))
        return;
    address_ = ReadAddress(daemon_);
}

PrivateSystemBus::~PrivateSystemBus()
{
    End(daemon_);
}

QProcessEnvironment PrivateSystemBus::Environment() const
{
    QProcessEnvironment environment = Bare(dir_.path());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    return environment;
}

bool PrivateSystemBus::Owned(const QString &name, int withinMs)
{
    if (!ok())
        return false;
    const QString connection = QStringLiteral("brenzolo-tests-system-%1").arg(++questions);
    bool owned = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address_, connection);
        QDBusMessage question = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        question << name;
        const QDeadlineTimer deadline(withinMs);
        while (bus.isConnected() && !deadline.hasExpired()) {
            const QDBusMessage answer = bus.call(question, QDBus::Block, 1000);
            owned =
                answer.type() == QDBusMessage::ReplyMessage && answer.arguments().value(0).toBool();
            if (owned)
                break;
            QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return owned;
}

QString PrivateSystemBus::log()
{
    QCoreApplication::processEvents();
    return QString::fromLocal8Bit(daemon_.readAllStandardError());
}

void PrivateSystemBus::Stop()
{
    Signal(daemon_, SIGSTOP);
}

void PrivateSystemBus::Resume()
{
    Signal(daemon_, SIGCONT);
}

PrivateRealtimeKit::PrivateRealtimeKit(Grants grants)
{
    if (!dir_.isValid() || !bus_.ok()) {
        trouble_ = QStringLiteral("no system bus of the test's own: ") + bus_.log();
        return;
    }
    if (::geteuid() != 0) {
        trouble_ = QStringLiteral("polkitd and rtkit-daemon run as root only");
        return;
    }
    // Read by polkitd's own user, through the mount alone.
    const QString rules = dir_.filePath(QStringLiteral("rules.d"));
    if (!QDir().mkdir(rules) ||
        !QFile::setPermissions(rules, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther) ||
        (grants == Grants::Anyone &&
         !Written(rules + QStringLiteral("/50-brenzolo-tests.rules"), kGrantRule))) {
        trouble_ = QStringLiteral("the rules' folder could not be written");
        return;
    }

    // Whether the namespace can be made, and the folder bound in it, here.
    QProcess probe;
    probe.setProcessEnvironment(bus_.Environment());
    probe.start(QStringLiteral("unshare"), Covered(rules, {QStringLiteral("true")}));
    ruled_ = probe.waitForFinished(kServiceStartMs) && probe.exitStatus() == QProcess::NormalExit &&
             probe.exitCode() == 0;

    const QStringList polkitd{kPolkitd, QStringLiteral("--no-debug")};
    polkit_.setProcessEnvironment(bus_.Environment());
    polkit_.setProcessChannelMode(QProcess::MergedChannels);
    // Once polkitd has become its own user, the kernel no longer ends it with
    // the test; the bus going with the test ends it instead.
    TiedToTheTest(polkit_);
    if (ruled_)
        polkit_.start(QStringLiteral("unshare"), Covered(rules, polkitd));
    else
        polkit_.start(polkitd.first(), polkitd.mid(1));
    if (!polkit_.waitForStarted(kServiceStartMs) ||
        !bus_.Owned(QStringLiteral("org.freedesktop.PolicyKit1"), kServiceStartMs)) {
        trouble_ = QStringLiteral("polkitd did not take its name on the bus");
        return;
    }

    // Its stderr a pipe, as QProcess's channels are: rtkit-daemon sets its
    // own RLIMIT_FSIZE to 0, so a write to a file would end it (SIGXFSZ).
    rtkit_.setProcessEnvironment(bus_.Environment());
    rtkit_.setProcessChannelMode(QProcess::MergedChannels);
    TiedToTheTest(rtkit_);
    // It stays root, which changes none of its checks, so that the kernel
    // still ends it with the test: as its own user it would have lost the
    // parent-death signal, and stopped it would never see its bus go.
    rtkit_.start(kRtkitDaemon, {QStringLiteral("--stderr"), QStringLiteral("--no-drop-privileges"),
                                QStringLiteral("--rttime-usec-max=%1").arg(kRtTimeUSecMax)});
    if (!rtkit_.waitForStarted(kServiceStartMs) ||
        !bus_.Owned(QStringLiteral("org.freedesktop.RealtimeKit1"), kServiceStartMs)) {
        trouble_ = QStringLiteral("rtkit-daemon did not take its name on the bus");
        return;
    }
    ok_ = true;
}

PrivateRealtimeKit::~PrivateRealtimeKit()
{
    End(rtkit_);
    End(polkit_);
}

QString PrivateRealtimeKit::log()
{
    // What they wrote while the test's thread was not in an event loop.
    QCoreApplication::processEvents();
    return trouble_ + QStringLiteral("\n-- rtkit-daemon:\n") +
           QString::fromLocal8Bit(rtkit_.readAll()) + QStringLiteral("-- polkitd:\n") +
           QString::fromLocal8Bit(polkit_.readAll()) + QStringLiteral("-- dbus-daemon:\n") +
           bus_.log();
}

void PrivateRealtimeKit::Stop()
{
    Signal(rtkit_, SIGSTOP);
}

void PrivateRealtimeKit::Resume()
{
    Signal(rtkit_, SIGCONT);
}
