// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "rig.h"

#include "non_device.h"
#include "port_devices.h"

#include "pty_pair.h"
#include "terminal_devices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Checks how a COM port is opened, closed, commanded and reported on, against a fake engine that
// logs its steps as text. The port tests build a fresh LineRig or control, plant a failure or a
// device binding, make the call, then compare the logged steps and the returned LineStatus, which
// is empty on success and otherwise holds a LineFault. Where a failure is planted decides which
// step meets it: before the open it spoils the open, after it a later step. The message tests hand
// LineFault values straight to LineFaultMessage, and the last ones read device numbers from small
// sysfs and proc trees made in temporary folders.
Q_DECLARE_METATYPE(FaultCause)
Q_DECLARE_METATYPE(LineFault::Action)
Q_DECLARE_METATYPE(FrontEnd)

class TestSerialControl : public QObject {
    Q_OBJECT

private slots:
    // QTest runs these slots in the order declared and pairs a test with its row table by the
    // _data suffix, so a renamed test must take its table's name along.
    void startsAsDesigned();
    void opensWithRtsAtItsSetting_data();
    void opensWithRtsAtItsSetting();
    void dropsBothLinesBeforeClosing();
    void rtsIsRememberedWhileClosed();
    void openAndCloseAreHarmlessTwice();
    void lampShowsTheRealStateAfterAFailedOpen();
    void refusesAFormatThatDoesNotRead();
    void nextOpenUsesTheChosenPort();
    void refusedBeforeTheDevice_data();
    void refusedBeforeTheDevice();
    void missingDeviceListsTheOthers();
    void portWithNoHardwareIsToldApart();
    void deviceWithoutModemLinesIsClosedAgain();
    void closeStillClosesWhenALineFails();
    void goneDeviceIsLostWhicheverStepFindsIt_data();
    void goneDeviceIsLostWhicheverStepFindsIt();
    void messages_data();
    void messages();
    void hintsNameWhatTheFrontEndCanDo_data();
    void hintsNameWhatTheFrontEndCanDo();
    void consoleIsRefused_data();
    void consoleIsRefused();
    void linkIsOpenedByTheDeviceItLeadsTo();
    void terminalIsToldByItsNumber_data();
    void terminalIsToldByItsNumber();
};

void TestSerialControl::startsAsDesigned()
{
    LineRig rig;
    QVERIFY(!rig.control.PortOpen());
    QVERIFY(!rig.control.RTSEnable());
    QCOMPARE(rig.control.CommPort(), 1);
    // The setting reads back with its lower-case n, while an open logs the same format as
    // 9600,N,8,1: the upper case belongs to the open, not to the stored text.
    QCOMPARE(rig.control.Settings(), u"9600,n,8,1");
    QCOMPARE(rig.control.InputLen(), 0);
    // Building the rig and reading its properties must leave the device alone, so not one step may
    // have been logged.
    QVERIFY(rig.log.events().isEmpty());
}

void TestSerialControl::opensWithRtsAtItsSetting_data()
{
    QTest::addColumn<bool>("rts");
    QTest::newRow("RTS off") << false;
    QTest::newRow("RTS on") << true;
}

void TestSerialControl::opensWithRtsAtItsSetting()
{
    QFETCH(bool, rts);
    LineRig rig;
    // Set while the port is still closed, so this only stores the value; the open on the next line
    // has to bring it to the wire.
    QVERIFY(!rig.control.SetRTSEnable(rts));
    QVERIFY(!rig.line.OpenPortIfClosed());

    // With the setting off an "rts off" step is still expected: the open writes the line either
    // way rather than leaving it in whatever state the device came up with.
    const QString rtsStep = rts ? QStringLiteral("rts on") : QStringLiteral("rts off");
    // The whole list is compared, so the order counts too: RTS takes its setting before DTR is
    // raised, and no further step may slip in.
    QCOMPARE(rig.log.events(), QStringList({QStringLiteral("open /dev/fake1 9600,N,8,1"), rtsStep,
                                            QStringLiteral("dtr on")}));
    QVERIFY(rig.control.PortOpen());
    QCOMPARE(rig.engine.rts, rts);
    QVERIFY(rig.engine.dtr);
}

void TestSerialControl::dropsBothLinesBeforeClosing()
{
    LineRig rig;
    QVERIFY(!rig.line.OpenPortIfClosed());
    QVERIFY(!rig.line.SetRTSEnable(true));
    // Empties the log of the open and of the RTS change, so that the comparison below sees the
    // steps of the close alone.
    rig.log.Take();

    QVERIFY(!rig.line.ClosePortIfOpen());
    // Both lines must go down while the device is still open; after "close" there would be nothing
    // left to command them through.
    QCOMPARE(rig.log.Take(), QStringList({QStringLiteral("rts off"), QStringLiteral("dtr off"),
                                          QStringLiteral("close")}));
    QVERIFY(!rig.control.PortOpen());
    // Dropping the line to close is not a change of the setting: the next open
    // raises RTS again, as the setting still says.
    QVERIFY(rig.control.RTSEnable());
}

void TestSerialControl::rtsIsRememberedWhileClosed()
{
    LineRig rig;
    QVERIFY(!rig.line.SetRTSEnable(true));
    QVERIFY(!rig.line.SetRTSEnable(false));
    // Two changes on a closed port log nothing: they reach the setting, not the engine.
    QVERIFY(rig.log.events().isEmpty());

    // The last value set wins: on, then off, opens with RTS off. The second half sets it on
    // between two opens, so a value kept from the first open would show.
    QVERIFY(!rig.line.OpenPortIfClosed());
    QVERIFY(!rig.engine.rts);
    QVERIFY(!rig.line.ClosePortIfOpen());
    QVERIFY(!rig.line.SetRTSEnable(true));
    QVERIFY(!rig.line.OpenPortIfClosed());
    QVERIFY(rig.engine.rts);
}

void TestSerialControl::openAndCloseAreHarmlessTwice()
{
    LineRig rig;
    // Closing a port that was never opened counts as success and does nothing, so a caller may
    // close without asking first.
    QVERIFY(!rig.line.ClosePortIfOpen());
    QVERIFY(rig.log.Take().isEmpty());

    QVERIFY(!rig.line.OpenPortIfClosed());
    // Three steps: open, RTS, DTR. The second open must add none, since repeating them would write
    // the lines of a port already in use.
    QCOMPARE(rig.log.Take().size(), 3);
    QVERIFY(!rig.line.OpenPortIfClosed());
    QVERIFY(rig.log.Take().isEmpty());
    QVERIFY(rig.control.PortOpen());

    QVERIFY(!rig.line.ClosePortIfOpen());
    // Three steps again: RTS off, DTR off, close. The repeated close finds the port shut and logs
    // nothing.
    QCOMPARE(rig.log.Take().size(), 3);
    QVERIFY(!rig.line.ClosePortIfOpen());
    QVERIFY(rig.log.Take().isEmpty());
}

void TestSerialControl::lampShowsTheRealStateAfterAFailedOpen()
{
    LineRig rig;
    // Failures are keyed by device path, so this one hits COM 1's default device, /dev/fake1.
    rig.engine.openFailures.insert(QStringLiteral("/dev/fake1"),
                                   {FaultCause::PermissionDenied, QStringLiteral("EACCES")});
    const LineStatus fault = rig.line.OpenPortIfClosed();
    QVERIFY(fault);
    QCOMPARE(fault->error.cause, FaultCause::PermissionDenied);
    rig.window.lampOpen = true; // whatever it showed before
    // The lamp was forced on just above, so only a refresh that reads the port's real state can
    // turn it off; one that trusted the attempt to open would leave it lit.
    rig.line.RefreshLamp();
    QVERIFY(!rig.window.lampOpen);
    QVERIFY(!rig.control.PortOpen());

    // The same rig opens once the cause is gone, which shows that the failed attempt left nothing
    // behind to block the next one.
    rig.engine.openFailures.clear();
    QVERIFY(!rig.line.OpenPortIfClosed());
    rig.line.RefreshLamp();
    QVERIFY(rig.window.lampOpen);
}

void TestSerialControl::refusesAFormatThatDoesNotRead()
{
    LineRig rig;
    rig.control.SetSettings(QStringLiteral("9600,x,8,1"));
    const LineStatus fault = rig.line.OpenPortIfClosed();
    QVERIFY(fault);
    QCOMPARE(fault->error.cause, FaultCause::BadSettings);
    // The reason carries the rejected format itself, because the message quotes it to the user
    // (the "bad format" row of messages_data).
    QCOMPARE(fault->error.reason, u"9600,x,8,1");
    QVERIFY(rig.log.events().isEmpty()); // the device was never touched
    QVERIFY(!rig.control.PortOpen());
}

void TestSerialControl::nextOpenUsesTheChosenPort()
{
    LineRig rig;
    rig.control.SetCommPort(2);
    rig.control.SetSettings(QStringLiteral("300,N,8,1"));
    // The device follows the port number at once, before any open: port 2 leads to /dev/fake2.
    QCOMPARE(rig.control.Device(), u"/dev/fake2");
    QVERIFY(!rig.line.OpenPortIfClosed());
    QCOMPARE(rig.log.events().first(), u"open /dev/fake2 300,N,8,1");
}

void TestSerialControl::refusedBeforeTheDevice_data()
{
    QTest::addColumn<QString>("kind"); // what COM 1 is bound to
    QTest::addColumn<FaultCause>("cause");

    // A variable that is set but empty is a fault of its own. It is not the same as an unset one,
    // which the lookup reports as nullopt.
    QTest::newRow("an empty variable") << "empty" << FaultCause::EmptyDevice;
    QTest::newRow("a FIFO, which would freeze the open") << "fifo" << FaultCause::NotADevice;
    QTest::newRow("a folder") << "folder" << FaultCause::NotADevice;
    // Devices of other kinds, which the open alone may set going: told by
    // their device numbers, never opened to find out.
    QTest::newRow("/dev/null") << "/dev/null" << FaultCause::NotATerminal;
    QTest::newRow("/dev/zero") << "/dev/zero" << FaultCause::NotATerminal;
    QTest::newRow("/dev/urandom") << "/dev/urandom" << FaultCause::NotATerminal;
    // The link has to be followed to its target: the link's own path says nothing about the kind
    // of device behind it.
    QTest::newRow("a link to /dev/null") << "link" << FaultCause::NotATerminal;
}

void TestSerialControl::refusedBeforeTheDevice()
{
    QFETCH(QString, kind);
    QFETCH(FaultCause, cause);
    QTemporaryDir dir;
    QString device;
    // A kind that starts with a slash is the device path itself. "link", "fifo" and "folder" are
    // made in the temporary folder, and "empty" matches no branch, which leaves device as the
    // empty string.
    if (kind.startsWith(u'/')) {
        device = kind;
    } else if (kind == u"link") {
        device = dir.filePath(kind);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), device));
    } else if (kind != u"empty") {
        device = dir.filePath(kind);
        QVERIFY(MakeNonDevice(kind, device));
    }
    EventLog log;
    FakeEngine engine(log);
    // Stands in for the environment: COM 1's variable is always set here, even when its value is
    // empty, and any other name is unset.
    PortDevices devices([&](const QString &name) -> std::optional<QString> {
        if (name == u"BRENZOLO_COM1")
            return device;
        return std::nullopt;
    });
    // The control is built by hand, with no rig around it, so the refusal is shown to come from
    // SerialControl and not from the layer that the other tests open through.
    SerialControl control(engine, devices);
    // With RTS wanted on, an attempt that went on past the refusal would leave an RTS step in the
    // log as well.
    control.SetRTSEnable(true);

    const LineStatus fault = control.SetPortOpen(true);
    QVERIFY(fault);
    QCOMPARE(fault->error.cause, cause);
    // The fault still names the environment as its source: a bad binding is reported as such, not
    // quietly replaced by the saved or default device.
    QCOMPARE(fault->source, BindingSource::Environment);
    QVERIFY(log.events().isEmpty()); // never opened, never the default either
    QVERIFY(!control.PortOpen());
}

void TestSerialControl::missingDeviceListsTheOthers()
{
    LineRig rig;
    // /dev/null stands for a serial console that QSerialPortInfo lists.
    rig.devices.SetConsoles([] { return QList<quint64>{makedev(1, 3)}; });
    // Four ports are found and two must drop out of the list: /dev/fake1, the very device that
    // failed, and /dev/null, whose number 1:3 was just declared a console.
    rig.found = {{QStringLiteral("/dev/fake1"), {}, QStringLiteral("itself"), {}, {}},
                 {QStringLiteral("/dev/ttyUSB0"), {}, QStringLiteral("FT232R USB UART"), {}, {}},
                 {QStringLiteral("/dev/null"), {}, QStringLiteral("the console"), {}, {}},
                 {QStringLiteral("/dev/ttyACM0"), {}, {}, {}, {}}};
    rig.engine.openFailures.insert(QStringLiteral("/dev/fake1"),
                                   {FaultCause::NoDevice, QStringLiteral("ENOENT")});
    const LineStatus fault = rig.line.OpenPortIfClosed();
    QVERIFY(fault);
    // The description goes in brackets after the path, and a port without one, such as ttyACM0, is
    // listed by its path alone. The order found is kept.
    QCOMPARE(fault->found, QStringList({QStringLiteral("/dev/ttyUSB0 (FT232R USB UART)"),
                                        QStringLiteral("/dev/ttyACM0")}));

    // Other faults need no list.
    rig.engine.openFailures.insert(QStringLiteral("/dev/fake1"),
                                   {FaultCause::InUse, QStringLiteral("EBUSY")});
    // Uses the same key, so this failure takes the place of the NoDevice one. The ports are still
    // there to be found, yet with the device merely busy they are not offered.
    QVERIFY(rig.line.OpenPortIfClosed()->found.isEmpty());
}

void TestSerialControl::portWithNoHardwareIsToldApart()
{
    // A PC's ttyS0 with no UART behind it opens, then fails its first ioctl
    // with EIO, which later in a run means the device has gone.
    LineRig rig;
    rig.found = {{QStringLiteral("/dev/ttyUSB0"), {}, {}, {}, {}}};
    // Planted before the open: the device itself opens, and the RTS step that follows is the first
    // to fail.
    rig.engine.rtsFailure = EngineError{FaultCause::DeviceLost, QStringLiteral("EIO")};
    const LineStatus fault = rig.line.OpenPortIfClosed();
    QVERIFY(fault);
    // DeviceLost goes in and NoHardware comes out, because the port had not finished opening. The
    // same cause after a successful open is reported as a loss, as
    // goneDeviceIsLostWhicheverStepFindsIt checks.
    QCOMPARE(fault->error.cause, FaultCause::NoHardware);
    QCOMPARE(fault->found, QStringList{QStringLiteral("/dev/ttyUSB0")});
    QVERIFY(!rig.control.PortOpen());
}

void TestSerialControl::deviceWithoutModemLinesIsClosedAgain()
{
    LineRig rig;
    rig.engine.rtsFailure = EngineError{FaultCause::NoModemLines, QStringLiteral("ENOTTY")};
    const LineStatus fault = rig.line.OpenPortIfClosed();
    QVERIFY(fault);
    // The step that failed was RTS, but the action stays Open: what the user asked for was the
    // open, and that is what the message must say went wrong.
    QCOMPARE(fault->action, LineFault::Action::Open);
    QCOMPARE(fault->error.cause, FaultCause::NoModemLines);
    QVERIFY(!rig.control.PortOpen());
    // The device had already been opened when RTS failed, so it must be given back; otherwise it
    // would stay held while PortOpen says false.
    QCOMPARE(rig.log.events().last(), u"close");
}

void TestSerialControl::closeStillClosesWhenALineFails()
{
    LineRig rig;
    QVERIFY(!rig.line.OpenPortIfClosed());
    // Set only after the open has succeeded; any earlier, the open's own RTS step would meet the
    // failure and there would be no open port to close.
    rig.engine.rtsFailure = EngineError{FaultCause::Other, QStringLiteral("Input/output error")};
    rig.engine.closeFailure = EngineError{FaultCause::Other, QStringLiteral("later error")};
    rig.log.Take();

    const LineStatus fault = rig.line.ClosePortIfOpen();
    // The failed RTS step must not cut the close short: DTR is still dropped and the device still
    // closed, in the usual order.
    QCOMPARE(rig.log.Take(), QStringList({QStringLiteral("rts off"), QStringLiteral("dtr off"),
                                          QStringLiteral("close")}));
    QVERIFY(fault);
    // Two steps fail, RTS and then the close, and the first is the one reported; "later error"
    // must not overwrite it.
    QCOMPARE(fault->action, LineFault::Action::SetRts);
    QCOMPARE(fault->error.reason, u"Input/output error");
    QVERIFY(!rig.control.PortOpen());
}

// Which step is the first to notice that the device has gone. Each has its own way of reporting,
// and all three must end in the same fault.
enum class FindsItGone { EngineNotice, SettingRts, Closing };
Q_DECLARE_METATYPE(FindsItGone)

void TestSerialControl::goneDeviceIsLostWhicheverStepFindsIt_data()
{
    QTest::addColumn<FindsItGone>("step");
    QTest::newRow("the engine's own notice") << FindsItGone::EngineNotice;
    QTest::newRow("setting RTS") << FindsItGone::SettingRts;
    QTest::newRow("closing") << FindsItGone::Closing;
}

void TestSerialControl::goneDeviceIsLostWhicheverStepFindsIt()
{
    QFETCH(FindsItGone, step);
    // The lookup below captures this by reference, so assigning to it later changes what COM 1 is
    // bound to while the port is open.
    QString bound = QStringLiteral("/dev/fake1");
    LineRig rig([&](const QString &name) -> std::optional<QString> {
        if (name == u"BRENZOLO_COM1")
            return bound;
        return std::nullopt;
    });
    LineStatus fault;
    // Fills the same variable as the return values below do, so the checks at the end need not
    // know which way the fault came.
    rig.line.OnPortLost([&](const LineFault &lost) { fault = lost; });
    QVERIFY(!rig.line.OpenPortIfClosed());
    // Another window changes the binding mid-run: the messages still name the
    // device this run opened.
    bound = QStringLiteral("/dev/fake3");
    const EngineError gone{FaultCause::DeviceLost, QStringLiteral("Input/output error")};

    switch (step) {
    case FindsItGone::EngineNotice:
        // Here the fault can come only through the handler. No event loop runs before the checks,
        // so the notice has to arrive within this call.
        rig.engine.Lose(gone.reason);
        break;
    case FindsItGone::SettingRts:
        // Planted after the open. Before it, the same error would count as missing hardware, not
        // as a device lost.
        rig.engine.rtsFailure = gone;
        fault = rig.line.SetRTSEnable(true);
        break;
    case FindsItGone::Closing:
        rig.engine.closeFailure = gone;
        fault = rig.line.ClosePortIfOpen();
        break;
    }

    QVERIFY(fault);
    // A vanished device outranks the step that found it: the action is neither SetRts nor Close,
    // as it would be for an error with another cause.
    QCOMPARE(fault->action, LineFault::Action::Lost);
    QCOMPARE(fault->error.reason, gone.reason);
    // COM 1 now leads to /dev/fake3, so this holds only if the path was kept from the open rather
    // than looked up again for the fault.
    QCOMPARE(fault->device, u"/dev/fake1");
}

void TestSerialControl::messages_data()
{
    QTest::addColumn<LineFault::Action>("action");
    QTest::addColumn<FaultCause>("cause");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<BindingSource>("source");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("message");

    using A = LineFault::Action;
    using S = BindingSource;
    const QString ttyS1 = QStringLiteral("/dev/ttyS1");
    const QStringList none;
    const QStringList two = {QStringLiteral("/dev/ttyUSB0 (FT232R USB UART)"),
                             QStringLiteral("/dev/ttyACM0")};
    // The advice follows the source of the binding. Default and Saved point to the right click on
    // the port, Environment to the variable, Option to the command-line option. The devices found
    // come last.
    QTest::newRow("no device, by default")
        << A::Open << FaultCause::NoDevice << "No such file or directory" << S::Default << ttyS1
        << two
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non esiste. Per "
           "sceglierne un altro, fare clic con il tasto destro su COM 2. Dispositivi trovati: "
           "/dev/ttyUSB0 (FT232R USB UART), /dev/ttyACM0.";
    // With nothing found, the sentence listing devices is left out whole rather than shown empty.
    QTest::newRow("no device, saved, none found")
        << A::Open << FaultCause::NoDevice << "No such file or directory" << S::Saved << ttyS1
        << none
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non esiste. Per "
           "sceglierne un altro, fare clic con il tasto destro su COM 2.";
    QTest::newRow("no device, from the environment")
        << A::Open << FaultCause::NoDevice << "No such file or directory" << S::Environment << ttyS1
        << none
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non esiste. Per "
           "sceglierne un altro, cambiare la variabile d'ambiente BRENZOLO_COM2.";
    QTest::newRow("no device, from the option")
        << A::Open << FaultCause::NoDevice << "No such file or directory" << S::Option << ttyS1
        << none
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non esiste. Per "
           "sceglierne un altro, cambiare l'opzione --com2.";
    // Unlike a missing device, this text keeps the system's words, in brackets. two.mid(0, 1)
    // passes the first device alone, to cover a list of one.
    QTest::newRow("no hardware behind the port")
        << A::Open << FaultCause::NoHardware << "Input/output error" << S::Default << ttyS1
        << two.mid(0, 1)
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non risponde: non c'è "
           "una porta seriale collegata (Input/output error). Per sceglierne un altro, fare clic "
           "con il tasto destro su COM 2. Dispositivi trovati: /dev/ttyUSB0 (FT232R USB UART).";
    // The reason is a noun with its article, since it completes the sentence after "ma".
    QTest::newRow("not a device, at START")
        << A::Open << FaultCause::NotADevice << "una FIFO" << S::Environment << "/tmp/una fifo"
        << none
        << "Impossibile aprire la porta COM 2 (/tmp/una fifo): non è un dispositivo seriale, ma "
           "una FIFO.";
    // The path holds a literal %1 and accented letters. A text built by chained arg() calls would
    // take that %1 for a placeholder and fill it with the next value; it has to come out
    // untouched.
    QTest::newRow("not a device, chosen")
        << A::Choose << FaultCause::NotADevice << "una cartella" << S::Saved << "/home/àè/%1"
        << none
        << "Impossibile usare /home/àè/%1 per COM 2: non è un dispositivo seriale, ma "
           "una cartella.";
    // With no device to name, the brackets after the port's number disappear too, and the message
    // names the variable that is empty.
    QTest::newRow("empty variable")
        << A::Open << FaultCause::EmptyDevice << "" << S::Environment << "" << none
        << "Impossibile aprire la porta COM 2: la variabile d'ambiente BRENZOLO_COM2 è vuota e "
           "non indica nessun dispositivo.";
    QTest::newRow("empty option")
        << A::Open << FaultCause::EmptyDevice << "" << S::Option << "" << none
        << "Impossibile aprire la porta COM 2: l'opzione --com2 è vuota e non indica nessun "
           "dispositivo.";
    QTest::newRow("permission")
        << A::Open << FaultCause::PermissionDenied << "Permission denied" << S::Default << ttyS1
        << none
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): permesso negato. L'utente deve far "
           "parte del gruppo dialout (sudo adduser $USER dialout, poi rientrare nella sessione).";
    QTest::newRow("not a terminal")
        << A::Open << FaultCause::NotATerminal << "" << S::Default << ttyS1 << none
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non è una porta "
           "seriale, e brenzolo non lo apre: aprire un dispositivo di altro tipo può già "
           "comandarlo. Per sceglierne un altro, fare clic con il tasto destro su COM 2.";
    QTest::newRow("in use") << A::Open << FaultCause::InUse << "Device or resource busy"
                            << S::Default << ttyS1 << none
                            << "Impossibile aprire la porta COM 2 (/dev/ttyS1): la porta è già "
                               "in uso da un altro programma.";
    QTest::newRow("no modem lines")
        << A::Open << FaultCause::NoModemLines << "Inappropriate ioctl for device" << S::Default
        << ttyS1 << none
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non ha la linea RTS "
           "da comandare.";
    QTest::newRow("bad format") << A::Open << FaultCause::BadSettings << "9600,x,8,1" << S::Default
                                << ttyS1 << none
                                << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il formato "
                                   "della linea \"9600,x,8,1\" non è valido.";
    // A cause without a sentence of its own shows the system's words as they are. For an open the
    // advice to choose another device follows; the "rts" and "dtr" rows have the same cause and
    // end without it.
    QTest::newRow("other, with the OS's words")
        << A::Open << FaultCause::Other << "Input/output error" << S::Default << ttyS1 << none
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): Input/output error. Per sceglierne "
           "un altro, fare clic con il tasto destro su COM 2.";
    QTest::newRow("rts") << A::SetRts << FaultCause::Other << "Input/output error" << S::Default
                         << ttyS1 << none
                         << "Impossibile comandare la linea RTS della porta COM 2 (/dev/ttyS1): "
                            "Input/output error.";
    QTest::newRow("dtr") << A::SetDtr << FaultCause::Other << "Input/output error" << S::Default
                         << ttyS1 << none
                         << "Impossibile comandare la linea DTR della porta COM 2 (/dev/ttyS1): "
                            "Input/output error.";
    // An empty reason must not leave the sentence hanging after its colon, so "errore sconosciuto"
    // fills the gap.
    QTest::newRow("close")
        << A::Close << FaultCause::Other << "" << S::Default << ttyS1 << none
        << "Errore nel chiudere la porta COM 2 (/dev/ttyS1): errore sconosciuto.";
    QTest::newRow("settings unreadable")
        << A::Open << FaultCause::SettingsFile
        << "il file delle impostazioni /home/u/.config/brenzolo/brenzolo.conf è una cartella"
        << S::Saved << "" << none
        << "Impossibile aprire la porta COM 2: il file delle impostazioni "
           "/home/u/.config/brenzolo/brenzolo.conf è una cartella, e quale dispositivo sia "
           "stato scelto non si può sapere. Correggere il file, oppure fare clic con il tasto "
           "destro su COM 2.";
    QTest::newRow("choice not saved")
        << A::Save << FaultCause::SettingsFile
        << "il file delle impostazioni /f/brenzolo/brenzolo.conf non si può salvare, perché /f "
           "non è una cartella"
        << S::Saved << "/dev/pts/2" << none
        << "La scelta di /dev/pts/2 per COM 2 vale solo fino alla chiusura del programma: il "
           "file delle impostazioni /f/brenzolo/brenzolo.conf non si può salvare, perché /f non "
           "è una cartella.";
    // A device given directly has no COM number in its message: the path takes its place, although
    // messages() passes port 2 for this row as well.
    QTest::newRow("the system console")
        << A::Open << FaultCause::SystemConsole << "" << S::Direct << "/dev/console" << none
        << "Impossibile aprire la porta /dev/console: è la console del sistema o il terminale "
           "del programma, e brenzolo non ne comanda le linee.";
    QTest::newRow("lost") << A::Lost << FaultCause::DeviceLost << "Input/output error" << S::Default
                          << ttyS1 << none
                          << "La porta COM 2 (/dev/ttyS1) non è più disponibile: "
                             "Input/output error.";
}

void TestSerialControl::messages()
{
    QFETCH(LineFault::Action, action);
    QFETCH(FaultCause, cause);
    QFETCH(QString, reason);
    QFETCH(BindingSource, source);
    QFETCH(QString, device);
    QFETCH(QStringList, found);
    QFETCH(QString, message);
    // The port number is fixed at 2, which is why the rows speak of COM 2, BRENZOLO_COM2 and
    // --com2. The front end is left at its default, and the rows expect the window's wording.
    const LineFault fault{action, 2, device, {cause, reason}, source, found};
    QCOMPARE(LineFaultMessage(fault), message);
}

void TestSerialControl::hintsNameWhatTheFrontEndCanDo_data()
{
    QTest::addColumn<FrontEnd>("frontEnd");
    QTest::addColumn<BindingSource>("source");
    QTest::addColumn<FaultCause>("cause");
    QTest::addColumn<QString>("hint");

    const QString window = QStringLiteral("fare clic con il tasto destro su COM 1.");
    // The command has no window to click in, so it offers --port first and mentions the click only
    // as something to do in brenzolo's window.
    const QString command = QStringLiteral("indicare il dispositivo con l'opzione --port, o "
                                           "sceglierlo nella finestra di brenzolo (clic con il "
                                           "tasto destro su COM 1).");
    using F = FrontEnd;
    using S = BindingSource;
    QTest::newRow("window, missing") << F::Window << S::Saved << FaultCause::NoDevice
                                     << QStringLiteral("Per sceglierne un altro, ") + window;
    QTest::newRow("command, missing") << F::Command << S::Saved << FaultCause::NoDevice
                                      << QStringLiteral("Per sceglierne un altro, ") + command;
    QTest::newRow("command, default, no hardware")
        << F::Command << S::Default << FaultCause::NoHardware
        << QStringLiteral("Per sceglierne un altro, ") + command;
    QTest::newRow("command, settings unreadable")
        << F::Command << S::Saved << FaultCause::SettingsFile
        << QStringLiteral("Correggere il file, oppure ") + command;
    // A binding from the environment gets the same advice in either front end: while the variable
    // is set, changing it is the way to another device.
    QTest::newRow("command, from the environment")
        << F::Command << S::Environment << FaultCause::NoDevice
        << QStringLiteral(
               "Per sceglierne un altro, cambiare la variabile d'ambiente BRENZOLO_COM1.");
}

void TestSerialControl::hintsNameWhatTheFrontEndCanDo()
{
    QFETCH(FrontEnd, frontEnd);
    QFETCH(BindingSource, source);
    QFETCH(FaultCause, cause);
    QFETCH(QString, hint);
    // The list of devices found is left out, hence empty. It would be printed after the hint, and
    // the endsWith check below would then fail.
    LineFault fault{
        LineFault::Action::Open, 1, QStringLiteral("/dev/ttyUSB0"), {cause, {}}, source};
    fault.frontEnd = frontEnd;
    const QString message = LineFaultMessage(fault);
    QVERIFY2(message.endsWith(hint), qPrintable(message));
    // The command's own hint contains "clic con il tasto destro" but not "fare clic", so these two
    // words are enough to tell when the window's advice has leaked into it.
    QVERIFY2(frontEnd == FrontEnd::Window || !message.contains(u"fare clic"), qPrintable(message));
}

namespace {

// A sysfs of the test's own, whose active console is the given device number.
bool FakeSysfs(const QString &root, dev_t console)
{
    const QString tty = root + QStringLiteral("/class/tty/");
    if (!QDir().mkpath(tty + QStringLiteral("console")) ||
        !QDir().mkpath(tty + QStringLiteral("ttyTEST9")))
        return false;
    QFile active(tty + QStringLiteral("console/active"));
    QFile number(tty + QStringLiteral("ttyTEST9/dev"));
    // The active file names two terminals, but only ttyTEST9 has a dev file with its number, as
    // major:minor. What is written is flushed when the two QFile objects go out of scope on
    // return, before the caller has the tree read.
    return active.open(QIODevice::WriteOnly) && active.write("tty0 ttyTEST9\n") > 0 &&
           number.open(QIODevice::WriteOnly) &&
           number.write(QByteArray::number(major(console)) + ':' +
                        QByteArray::number(minor(console)) + '\n') > 0;
}

} // namespace

void TestSerialControl::consoleIsRefused_data()
{
    QTest::addColumn<QString>("path"); // how COM 1 names the pseudo-terminal
    QTest::addColumn<bool>("console"); // whether the fake sysfs lists it
    QTest::newRow("listed as the active console") << "itself" << true;
    QTest::newRow("the console, through a link") << "link" << true;
    // The sysfs tree then lists another device as the console, so the same pseudo-terminal must
    // open: the refusal hangs on the number, not on the kind of device.
    QTest::newRow("not the console") << "itself" << false;
}

void TestSerialControl::consoleIsRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, console);
    // A pseudo-terminal stands for the console: its device number is the one
    // the fake sysfs lists, and the machine's own console is never touched.
    PtyPair pty;
    QTemporaryDir dir;
    QVERIFY(pty.ok() && dir.isValid());
    struct stat info = {};
    QVERIFY(::stat(QFile::encodeName(pty.slavePath()).constData(), &info) == 0);
    const QString sysfs = dir.filePath(QStringLiteral("sys"));
    // st_rdev is the number of the device the path stands for; st_dev would be that of the file
    // system holding it. In the row that is not the console, 1:3 is listed in its place.
    QVERIFY(FakeSysfs(sysfs, console ? info.st_rdev : makedev(1, 3)));
    QString device = pty.slavePath();
    if (path == u"link") {
        device = dir.filePath(QStringLiteral("console-link"));
        QVERIFY(QFile::link(pty.slavePath(), device));
    }

    LineRig rig([&](const QString &name) -> std::optional<QString> {
        if (name == u"BRENZOLO_COM1")
            return device;
        return std::nullopt;
    });
    rig.devices.SetConsoles([&] { return SystemConsoles(sysfs); });
    // Asked with the path as bound, which in the "link" row is the link's, so IsConsole itself has
    // to see through it.
    QCOMPARE(rig.devices.IsConsole(device), console);
    const LineStatus fault = rig.line.OpenPortIfClosed();
    if (!console) {
        QVERIFY(!fault);
        QCOMPARE(rig.engine.device, pty.slavePath());
        return;
    }
    QVERIFY(fault);
    QCOMPARE(fault->error.cause, FaultCause::SystemConsole);
    // The refusal comes before the open, since opening a console's device would already act on it.
    QVERIFY(rig.log.events().isEmpty());
}

void TestSerialControl::linkIsOpenedByTheDeviceItLeadsTo()
{
    PtyPair pty;
    QTemporaryDir dir;
    QVERIFY(pty.ok() && dir.isValid());
    const QString link = dir.filePath(QStringLiteral("usb-FTDI_FT232R-if00-port0"));
    QVERIFY(QFile::link(pty.slavePath(), link));
    LineRig rig([&](const QString &name) -> std::optional<QString> {
        if (name == u"BRENZOLO_COM1")
            return link;
        return std::nullopt;
    });
    QVERIFY(!rig.line.OpenPortIfClosed());
    // The engine is handed the link's target, not the link, so the device that was checked and the
    // device that is opened are the same.
    QCOMPARE(rig.engine.device, pty.slavePath());

    // The link moves on mid-run (the adapter plugged in again elsewhere): the
    // run's messages name what it opened.
    QFile::remove(link);
    LineStatus lost;
    rig.line.OnPortLost([&](const LineFault &fault) { lost = fault; });
    rig.engine.Lose(QStringLiteral("Input/output error"));
    QVERIFY(lost);
    // The link is gone by now, so its target cannot be resolved again: both names in "%1, cioè %2"
    // must have been kept since the open. The two-argument arg() fills both places in one pass.
    QCOMPARE(LineFaultMessage(*lost),
             QStringLiteral("La porta COM 1 (%1, cioè %2) non è più disponibile: Input/output "
                            "error.")
                 .arg(link, pty.slavePath()));
}

void TestSerialControl::terminalIsToldByItsNumber_data()
{
    QTest::addColumn<QByteArray>("drivers"); // tty/drivers; "-": none to read
    QTest::addColumn<quint64>("device");
    QTest::addColumn<int>("terminal"); // 1 yes, 0 no, -1 no one can tell

    // The columns are driver, device path, major number, minor number or range, and type. The
    // cases below rest on the third and fourth.
    const QByteArray list = "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                            "serial               /dev/ttyS       4 64-111 serial\n"
                            "usbserial            /dev/ttyUSB   188 0-511 serial\n"
                            "pty_slave            /dev/pts      136 0-1048575 pty:slave\n";
    QTest::newRow("a PC's port") << list << quint64(makedev(4, 64)) << 1;
    QTest::newRow("the last of a range") << list << quint64(makedev(4, 111)) << 1;
    // One past the end of 64-111. Together with the row before it, this pins the range as
    // including its last number.
    QTest::newRow("past the range") << list << quint64(makedev(4, 112)) << 0;
    QTest::newRow("a USB adapter") << list << quint64(makedev(188, 3)) << 1;
    // A minor number of 70000 does not fit in 16 bits, so a number cut short on the way would be
    // noticed. It lies within 0-1048575.
    QTest::newRow("a pseudo-terminal") << list << quint64(makedev(136, 70000)) << 1;
    // The minor column holds a single 0 and no dash, which must be read as a range of one.
    QTest::newRow("a lone minor") << list << quint64(makedev(5, 0)) << 1;
    QTest::newRow("/dev/null") << list << quint64(makedev(1, 3)) << 0;
    QTest::newRow("a watchdog") << list << quint64(makedev(10, 130)) << 0;
    QTest::newRow("no list") << QByteArray("-") << quint64(makedev(4, 64)) << -1;
    // An empty list is treated like a missing one. Answering "no" instead would turn away every
    // port on a system whose list cannot be relied on.
    QTest::newRow("an empty list") << QByteArray() << quint64(makedev(4, 64)) << -1;
}

void TestSerialControl::terminalIsToldByItsNumber()
{
    QFETCH(QByteArray, drivers);
    QFETCH(quint64, device);
    QFETCH(int, terminal);
    QTemporaryDir proc;
    // The folder is made in every row, so that in the "no list" row the drivers file alone is
    // missing.
    QVERIFY(QDir(proc.path()).mkdir(QStringLiteral("tty")));
    if (drivers != "-") {
        // Lives inside this block on purpose: its destructor flushes and closes the file before
        // IsTerminalNumber reads it.
        QFile file(proc.filePath(QStringLiteral("tty/drivers")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(drivers);
    }
    const std::optional<bool> told = IsTerminalNumber(device, proc.path());
    // Folds the three answers into one number to compare: no value gives -1, false 0 and true 1.
    // An unknown must not pass for a no.
    QCOMPARE(told.has_value() ? int(*told) : -1, terminal);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSerialControl)
#include "test_serial_control.moc"
