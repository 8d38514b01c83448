// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Which device COM 1 and COM 2 mean: the order of the bindings, the stable
// by-id names, the saved choices, and the paths that are never opened.
#include "non_device.h"
#include "port_choices.h"
#include "port_devices.h"
#include "pty_pair.h"
#include "qt_serial_engine.h"
#include "rig.h"
#include "serial_catalogue.h"
#include "terminal_devices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kUnset = QStringLiteral("(unset)");

// A by-id folder laid out as udev would, with pseudo-terminals standing in for
// two USB adapters: real character devices, with names of their own.
struct DeviceFolder {
    QTemporaryDir dir;
    PtyPair usb0, usb1;
    QString byId() const { return dir.filePath(QStringLiteral("by-id")); }

    DeviceFolder() { QDir(dir.path()).mkpath(QStringLiteral("by-id")); }
    QString Link(const QString &name, const QString &target) const
    {
        const QString link = byId() + u'/' + name;
        QFile::remove(link);
        QFile::link(target, link);
        return link;
    }
};

} // namespace

class TestPortDevices : public QObject {
    Q_OBJECT

private slots:
    void bindingOrder_data();
    void bindingOrder();
    void stableNameIsSavedAndFollowsTheAdapter();
    void notADevice_data();
    void notADevice();
    void chooseDeviceSavesAndActsAsAPortChoice();
    void choiceRefusedChangesNothing();
    void settingsFileRoundTrip();
    void settingsFileDecidesWhatStartOpens_data();
    void settingsFileDecidesWhatStartOpens();
    void twoWindowsKeepEachOthersChoices();
    void longLinkOpensAndLocksItsDevice();
};

void TestPortDevices::bindingOrder_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("device");
    QTest::addColumn<BindingSource>("source");

    using S = BindingSource;
    const QString u = kUnset;
    QTest::newRow("nothing set: COM 1") << 1 << u << u << u << "/dev/ttyS0" << S::Default;
    QTest::newRow("nothing set: COM 2") << 2 << u << u << u << "/dev/ttyS1" << S::Default;
    QTest::newRow("saved") << 1 << u << u << "/dev/serial/by-id/usb-FTDI-if00-port0"
                           << "/dev/serial/by-id/usb-FTDI-if00-port0" << S::Saved;
    // The adapter may be in a drawer: the choice stays, and START says so.
    QTest::newRow("saved, absent") << 2 << u << u << "/nonexistent/ttyUSB9"
                                   << "/nonexistent/ttyUSB9" << S::Saved;
    QTest::newRow("environment over saved") << 1 << u << "/dev/ttyUSB1"
                                            << "/dev/ttyUSB0"
                                            << "/dev/ttyUSB1" << S::Environment;
    QTest::newRow("option over everything") << 1 << "/dev/pts/3"
                                            << "/dev/ttyUSB1"
                                            << "/dev/ttyUSB0"
                                            << "/dev/pts/3" << S::Option;
    QTest::newRow("an empty variable is no default") << 1 << u << ""
                                                     << "/dev/ttyUSB0"
                                                     << "" << S::Environment;
    QTest::newRow("an empty option is no default") << 2 << "" << u << u << "" << S::Option;
    QTest::newRow("a bare name is a device under /dev")
        << 1 << u << "ttyUSB0" << u << "/dev/ttyUSB0" << S::Environment;
    QTest::newRow("no port 0") << 0 << u << u << u << "" << S::Default;
}

void TestPortDevices::bindingOrder()
{
    QFETCH(int, port);
    QFETCH(QString, option);
    QFETCH(QString, variable);
    QFETCH(QString, saved);
    QFETCH(QString, device);
    QFETCH(BindingSource, source);

    QMap<int, QString> options;
    if (option != kUnset)
        options.insert(port, option);
    FakeDevicesRig rig(
        [&](const QString &name) -> std::optional<QString> {
            if (name == PortVariable(port) && variable != kUnset)
                return variable;
            return std::nullopt;
        },
        options);
    if (saved != kUnset)
        rig.choices.Save(port, saved);

    const PortBinding binding = rig.devices.Binding(port);
    QCOMPARE(binding.device, device);
    QCOMPARE(binding.source, source);
}

void TestPortDevices::stableNameIsSavedAndFollowsTheAdapter()
{
    DeviceFolder folder;
    QVERIFY(folder.dir.isValid() && folder.usb0.ok() && folder.usb1.ok());
    const QString ttyUSB0 = folder.usb0.slavePath();
    const QString ttyUSB1 = folder.usb1.slavePath();
    const QString link =
        folder.Link(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), ttyUSB0);
    const SerialCatalogue catalogue(
        [&] {
            return QList<SerialDeviceInfo>{{ttyUSB0,
                                            {},
                                            QStringLiteral("FT232R USB UART"),
                                            QStringLiteral("FTDI"),
                                            QStringLiteral("A50285BI")},
                                           {ttyUSB1, {}, {}, {}, {}}};
        },
        folder.byId());

    const QList<SerialDeviceInfo> present = catalogue.Present();
    QCOMPARE(present.size(), 2);
    QCOMPARE(present[0].stableLink, link);
    QVERIFY(present[1].stableLink.isEmpty());
    QCOMPARE(catalogue.StableName(ttyUSB0), link);
    QCOMPARE(catalogue.StableName(link), link);
    QCOMPARE(catalogue.StableName(ttyUSB1), ttyUSB1);

    // Chosen by its kernel name, saved by its stable one.
    EventLog log;
    FakeEngine engine(log);
    FakeWindow window(log);
    MemoryPortChoices choices;
    PortDevices devices([](const QString &) { return std::nullopt; }, {}, &choices, &catalogue);
    SerialControl control(engine, devices);
    ControlLine line(control, window, devices);
    QVERIFY(!line.ChooseDevice(1, ttyUSB0));
    QCOMPARE(choices.saved.value(1), link);

    // Plugged back in, the kernel names it otherwise; the link follows it, and
    // the next open goes where the link leads then, by the device's own name,
    // so that its lock is the same whichever path named it.
    folder.Link(QFileInfo(link).fileName(), ttyUSB1);
    QVERIFY(SameDevice(devices.Binding(1).device, ttyUSB1));
    QVERIFY(!line.OpenPortIfClosed());
    QCOMPARE(engine.device, ttyUSB1);
    QCOMPARE(control.InUse().device, link);
    QCOMPARE(choices.saved.value(1), link);
}

void TestPortDevices::notADevice_data()
{
    QTest::addColumn<QString>("kind"); // what the test makes at the path
    QTest::addColumn<QString>("refusal");

    QTest::newRow("regular file") << "file"
                                  << "un file normale";
    QTest::newRow("folder") << "folder"
                            << "una cartella";
    QTest::newRow("FIFO") << "fifo"
                          << "una FIFO";
    QTest::newRow("socket") << "socket"
                            << "un socket";
    QTest::newRow("a character device") << "chardev"
                                        << "";
    QTest::newRow("missing: may be plugged in later") << "missing"
                                                      << "";
}

void TestPortDevices::notADevice()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("porta è qui"));
    if (kind == u"chardev")
        path = QStringLiteral("/dev/null");
    else if (kind != u"missing")
        QVERIFY(MakeNonDevice(kind, path));
    QCOMPARE(NotADevice(path).value_or(QString()), refusal);
}

void TestPortDevices::chooseDeviceSavesAndActsAsAPortChoice()
{
    RunRig rig;
    rig.window.entry = QStringLiteral("5");
    rig.timing.StartRequest();
    rig.clock.Advance(1.0);
    rig.timing.Tick();
    QVERIFY(rig.engine.open);
    rig.log.Take();

    QVERIFY(!rig.line.ChooseDevice(2, QStringLiteral("/dev/serial/by-id/usb-x")));
    QCOMPARE(rig.choices.saved.value(2), u"/dev/serial/by-id/usb-x");
    QCOMPARE(rig.log.Take(), QStringList({QStringLiteral("rts off"), QStringLiteral("dtr off"),
                                          QStringLiteral("close"), QStringLiteral("lamp closed")}));
    QCOMPARE(rig.control.CommPort(), 2);
    QCOMPARE(rig.control.Settings(), u"300,N,8,1");
    // The run goes on, on a closed port, to its target.
    QVERIFY(rig.window.ticking);
    QVERIFY(qAbs(rig.TickUntilStopped(0.001, 10.0) - 1005.0) < 0.0015);
    QCOMPARE(rig.window.beeps, 1);

    // The default forgets the choice.
    QVERIFY(!rig.line.ChooseDevice(2, QString()));
    QVERIFY(!rig.choices.saved.contains(2));
}

void TestPortDevices::choiceRefusedChangesNothing()
{
    RunRig rig;
    QTemporaryDir dir;
    rig.window.entry = QStringLiteral("5");
    rig.timing.StartRequest();
    rig.log.Take();

    const LineStatus fault = rig.line.ChooseDevice(1, dir.path());
    QVERIFY(fault);
    QCOMPARE(fault->action, LineFault::Action::Choose);
    QCOMPARE(fault->error.cause, FaultCause::NotADevice);
    QCOMPARE(LineFaultMessage(*fault),
             QStringLiteral("Impossibile usare %1 per COM 1: non è un dispositivo seriale, ma una "
                            "cartella.")
                 .arg(dir.path()));
    QVERIFY(rig.choices.saved.isEmpty());
    QVERIFY(rig.log.Take().isEmpty());
    QVERIFY(rig.engine.open);
}

void TestPortDevices::settingsFileRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cartella con spazi/brenzolo.conf"));
    const QString device = QStringLiteral("/dev/serial/by-id/usb-Città_Ünïcode A-if00-port0");
    {
        SettingsPortChoices choices(file);
        QVERIFY(!choices.Saved(1).device);
        choices.Save(1, device);
    }
    SettingsPortChoices again(file);
    QCOMPARE(again.Saved(1).device.value_or(QString()), device);
    QVERIFY(!again.Saved(2).device);
    again.Forget(1);
    QVERIFY(!SettingsPortChoices(file).Saved(1).device);
}

namespace {

// What one START over the settings file opened, and what it said.
struct StartOutcome {
    QString opened; // the device the engine was asked to open, or empty
    QString message;
};

StartOutcome StartOver(PortDevices &devices)
{
    EventLog log;
    FakeEngine engine(log);
    SerialControl control(engine, devices);
    const LineStatus fault = control.SetPortOpen(true);
    return {engine.open ? engine.device : QString(), fault ? LineFaultMessage(*fault) : QString()};
}

// A START as an unprivileged user would make it, where the test runs as root,
// who may read any file: in a child that has dropped root, the outcome told
// back through a pipe.
StartOutcome StartAsAnotherUser(const QString &file)
{
    const auto start = [&] {
        SettingsPortChoices choices(file);
        PortDevices devices([](const QString &) { return std::nullopt; }, {}, &choices);
        devices.SetConsoles(NoConsoles);
        return StartOver(devices);
    };
    if (::geteuid() != 0)
        return start();
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const StartOutcome outcome = start();
        const QByteArray told = (outcome.opened + u'\n' + outcome.message).toUtf8();
        const bool whole = ::write(ends[1], told.constData(), told.size()) == told.size();
        ::_exit(whole ? 0 : 1);
    }
    ::close(ends[1]);
    QByteArray told;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, got);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const QString text = QString::fromUtf8(told);
    return {text.section(u'\n', 0, 0), text.section(u'\n', 1)};
}

} // namespace

void TestPortDevices::settingsFileDecidesWhatStartOpens_data()
{
    QTest::addColumn<QString>("kind"); // what is at the settings file's path
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("opened"); // empty: START refuses
    QTest::addColumn<QString>("why");    // what the refusal says is wrong
    // Whether a choice made in the window is saved in it: a file that cannot
    // be read is never written over, a bad value for the port is replaced.
    QTest::addColumn<bool>("saves");

    const QByteArray chosen("[ports]\ncom1=/dev/ttyCHOSEN\n");
    QTest::newRow("absent") << "absent" << QByteArray() << "/dev/ttyS0"
                            << "" << true;
    // A fresh account: the folders are made when the choice is saved.
    QTest::newRow("absent, its folder too") << "deep" << QByteArray() << "/dev/ttyS0"
                                            << "" << true;
    QTest::newRow("regular") << "file" << chosen << "/dev/ttyCHOSEN"
                             << "" << true;
    QTest::newRow("regular, through a link") << "link" << chosen << "/dev/ttyCHOSEN"
                                             << "" << true;
    QTest::newRow("folder") << "folder" << QByteArray() << ""
                            << "non è un file normale, ma una cartella" << false;
    QTest::newRow("FIFO, never opened") << "fifo" << QByteArray() << ""
                                        << "non è un file normale, ma una FIFO" << false;
    QTest::newRow("symlink loop") << "loop" << QByteArray() << ""
                                  << "è un ciclo di collegamenti simbolici" << false;
    QTest::newRow("dangling link") << "dangling" << QByteArray() << ""
                                   << "è un collegamento a un file che non esiste" << false;
    QTest::newRow("unreadable") << "unreadable" << chosen << ""
                                << "non si può leggere: permesso negato" << false;
    QTest::newRow("unparsable") << "file" << QByteArray("[ports\ncom1=/dev/ttyCHOSEN\n") << ""
                                << "non è scritto nel formato delle impostazioni" << false;
    QTest::newRow("a list") << "file" << QByteArray("[ports]\ncom1=/dev/a, /dev/b\n") << ""
                            << "dà per com1 qualcosa che non è il percorso di un dispositivo"
                            << true;
    QTest::newRow("a number") << "file"
                              << QByteArray("[ports]\ncom1=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n")
                              << ""
                              << "dà per com1 qualcosa che non è il percorso di un dispositivo"
                              << true;
    QTest::newRow("a relative path")
        << "file" << QByteArray("[ports]\ncom1=ttyUSB0\n") << ""
        << "dà per com1 qualcosa che non è il percorso di un dispositivo" << true;
    QTest::newRow("a path that cannot be made")
        << "unmakeable" << QByteArray() << ""
        << "non si può leggere: %DIR/config non è una cartella" << false;
}

void TestPortDevices::settingsFileDecidesWhatStartOpens()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, opened);
    QFETCH(QString, why);
    QFETCH(bool, saves);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    why.replace(QStringLiteral("%DIR"), dir.path());
    QString file = dir.filePath(QStringLiteral("brenzolo.conf"));
    const QString real = dir.filePath(QStringLiteral("real.conf"));
    const auto write = [&](const QString &path) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
    };
    if (kind == u"file" || kind == u"unreadable")
        QVERIFY(write(file));
    else if (kind == u"link")
        QVERIFY(write(real) && QFile::link(real, file));
    else if (kind == u"folder" || kind == u"fifo")
        QVERIFY(MakeNonDevice(kind, file));
    else if (kind == u"loop")
        QVERIFY(QFile::link(file, file));
    else if (kind == u"dangling")
        QVERIFY(QFile::link(real, file));
    else if (kind == u"deep")
        file = dir.filePath(QStringLiteral("nuova/brenzolo/brenzolo.conf"));
    else if (kind == u"unmakeable") {
        QVERIFY(MakeNonDevice(QStringLiteral("file"), dir.filePath(QStringLiteral("config"))));
        file = dir.filePath(QStringLiteral("config/brenzolo/brenzolo.conf"));
    }

    if (kind == u"unreadable") {
        // The child that drops root must reach the file, not read it.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ExeOwner | QFileDevice::ReadOwner |
                                                      QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(file, {}));
        const StartOutcome outcome = StartAsAnotherUser(file);
        QCOMPARE(outcome.opened, QString());
        QVERIFY2(outcome.message.contains(file) && outcome.message.contains(why),
                 qPrintable(outcome.message));
        return;
    }

    SettingsPortChoices choices(file);
    PortDevices devices([](const QString &) { return std::nullopt; }, {}, &choices);
    devices.SetConsoles(NoConsoles);
    // The default is the machine's own /dev/ttyS0. Where that is a device but
    // no terminal (scripts/in-new-root covers it with /dev/null), START refuses
    // it by its number before the engine is asked; the refusal still names the
    // default as what the absent file meant.
    const bool defaultRefused = opened == u"/dev/ttyS0" && IsOtherDevice(opened);
    // Twice: QSettings would say a file does not parse only the first time.
    for (int start = 0; start < 2; ++start) {
        const StartOutcome outcome = StartOver(devices);
        if (defaultRefused) {
            QCOMPARE(outcome.opened, QString());
            QVERIFY2(outcome.message.startsWith(
                         u"Impossibile aprire la porta COM 1 (/dev/ttyS0): il dispositivo non è "
                         u"una porta seriale"),
                     qPrintable(outcome.message));
            continue;
        }
        QCOMPARE(outcome.opened, opened);
        if (why.isEmpty()) {
            QCOMPARE(outcome.message, QString());
            continue;
        }
        QCOMPARE(
            outcome.message,
            QStringLiteral("Impossibile aprire la porta COM 1: il file delle impostazioni %1 "
                           "%2, e quale dispositivo sia stato scelto non si può sapere. "
                           "Correggere il file, oppure fare clic con il tasto destro su COM 1.")
                .arg(file, why));
    }

    // A choice made in the window holds for the session, saved or not, and a
    // file that cannot be read is not written over.
    const QByteArray before = QFileInfo(file).isFile() ? content : QByteArray();
    const ChoiceOutcome choice = devices.Choose(1, QStringLiteral("/dev/ttyPICKED"));
    QVERIFY(!choice.refused);
    QCOMPARE(StartOver(devices).opened, u"/dev/ttyPICKED");
    if (saves) {
        QVERIFY(!choice.notSaved);
        QCOMPARE(SettingsPortChoices(file).Saved(1).device.value_or(QString()), u"/dev/ttyPICKED");
        return;
    }
    QVERIFY(choice.notSaved);
    QCOMPARE(*choice.notSaved,
             QStringLiteral("il file delle impostazioni %1 non si può salvare, perché %2")
                 .arg(file, why));
    if (QFileInfo(file).isFile()) {
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), before);
    }
}

void TestPortDevices::twoWindowsKeepEachOthersChoices()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("brenzolo.conf"));
    SettingsPortChoices first(file);
    SettingsPortChoices second(file);
    QVERIFY(!first.Saved(2).device);
    first.Save(1, QStringLiteral("/dev/ttyUSB0"));
    second.Save(2, QStringLiteral("/dev/ttyACM0"));
    first.Save(1, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(second.Saved(1).device.value_or(QString()), u"/dev/ttyUSB1");
    QCOMPARE(first.Saved(2).device.value_or(QString()), u"/dev/ttyACM0");
}

namespace {

// The real engine's open and close, with the modem lines that a
// pseudo-terminal lacks taken as driven, so that the port stays open.
class LinesTakenEngine final : public SerialEngine {
public:
    EngineStatus Open(const QString &device, const LineSettings &settings) override
    {
        return real_.Open(device, settings);
    }
    bool IsOpen() const override { return real_.IsOpen(); }
    EngineStatus SetRts(bool) override { return std::nullopt; }
    EngineStatus SetDtr(bool) override { return std::nullopt; }
    EngineStatus Close() override { return real_.Close(); }

private:
    QtSerialEngine real_;
};

} // namespace

void TestPortDevices::longLinkOpensAndLocksItsDevice()
{
    // A deep by-id name: QSerialPort names its lock after the path it opens,
    // and this one would make a lock name too long to exist.
    DeviceFolder folder;
    QVERIFY(folder.dir.isValid() && folder.usb0.ok());
    const QString deep = folder.byId() + u'/' + QString(60, u'd');
    const QString link = deep + QStringLiteral("/usb-FTDI_FT232R_USB_UART_") + QString(200, u'A') +
                         QStringLiteral("-if00-port0");
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(QFile::link(folder.usb0.slavePath(), link));
    QVERIFY(link.size() >= 300);

    LinesTakenEngine engine;
    PortDevices devices([&](const QString &name) -> std::optional<QString> {
        if (name == u"BRENZOLO_COM1")
            return link;
        return std::nullopt;
    });
    devices.SetConsoles(NoConsoles);
    SerialControl control(engine, devices);
    const LineStatus fault = control.SetPortOpen(true);
    QVERIFY2(!fault, fault ? qPrintable(LineFaultMessage(*fault)) : "");

    // The same device by its own name is held: one device, one lock.
    QtSerialEngine other;
    const EngineStatus second = other.Open(folder.usb0.slavePath(), {});
    QVERIFY(second);
    QCOMPARE(second->cause, FaultCause::InUse);
    QVERIFY(!control.SetPortOpen(false));
    QVERIFY(!other.Open(folder.usb0.slavePath(), {}));
}

QTEST_GUILESS_MAIN(TestPortDevices)
#include "test_port_devices.moc"
