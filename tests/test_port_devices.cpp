// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Which device COM 1 and COM 2 mean: the order of the bindings, the stable
// by-id names, the saved choices, and the paths that are never opened.
#include "non_device.h"
#include "port_choices.h"
#include "port_devices.h"
#include "pty_pair.h"
#include "rig.h"
#include "serial_catalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    void settingsFileThatCannotServe_data();
    void settingsFileThatCannotServe();
    void twoWindowsKeepEachOthersChoices();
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
    // the next open goes through the link.
    folder.Link(QFileInfo(link).fileName(), ttyUSB1);
    QVERIFY(SameDevice(devices.Binding(1).device, ttyUSB1));
    QVERIFY(!line.OpenPortIfClosed());
    QCOMPARE(engine.device, link);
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
        QVERIFY(!choices.Saved(1));
        choices.Save(1, device);
    }
    SettingsPortChoices again(file);
    QCOMPARE(again.Saved(1).value_or(QString()), device);
    QVERIFY(!again.Saved(2));
    again.Forget(1);
    QVERIFY(!SettingsPortChoices(file).Saved(1));
}

void TestPortDevices::settingsFileThatCannotServe_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the path is a folder
    QTest::addColumn<QString>("warning");

    QTest::newRow("unreadable") << QByteArray() << "cannot be read";
    QTest::newRow("a list") << QByteArray("[ports]\ncom1=/dev/a, /dev/b\n") << "not a device path";
    QTest::newRow("a number") << QByteArray("[ports]\ncom1=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n")
                              << "not a device path";
    QTest::newRow("a relative path")
        << QByteArray("[ports]\ncom1=ttyUSB0\n") << "not a device path";
}

void TestPortDevices::settingsFileThatCannotServe()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("brenzolo.conf"));
    if (content.isEmpty()) {
        QVERIFY(QDir().mkdir(file));
    } else {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    SettingsPortChoices choices(file);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    PortDevices devices([](const QString &) { return std::nullopt; }, {}, &choices);
    const PortBinding binding = devices.Binding(1);
    QCOMPARE(binding.device, u"/dev/ttyS0");
    QCOMPARE(binding.source, BindingSource::Default);
}

void TestPortDevices::twoWindowsKeepEachOthersChoices()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("brenzolo.conf"));
    SettingsPortChoices first(file);
    SettingsPortChoices second(file);
    QVERIFY(!first.Saved(2));
    first.Save(1, QStringLiteral("/dev/ttyUSB0"));
    second.Save(2, QStringLiteral("/dev/ttyACM0"));
    first.Save(1, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(second.Saved(1).value_or(QString()), u"/dev/ttyUSB1");
    QCOMPARE(first.Saved(2).value_or(QString()), u"/dev/ttyACM0");
}

QTEST_GUILESS_MAIN(TestPortDevices)
#include "test_port_devices.moc"
