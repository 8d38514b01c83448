#include "rig.h"

#include "port_devices.h"

#include <QTest>

Q_DECLARE_METATYPE(FaultCause)
Q_DECLARE_METATYPE(LineFault::Action)

class TestSerialControl : public QObject {
    Q_OBJECT

private slots:
    void startsAsDesigned();
    void opensWithRtsAtItsSetting_data();
    void opensWithRtsAtItsSetting();
    void dropsBothLinesBeforeClosing();
    void rtsIsRememberedWhileClosed();
    void openAndCloseAreHarmlessTwice();
    void lampShowsTheRealStateAfterAFailedOpen();
    void refusesAFormatThatDoesNotRead();
    void nextOpenUsesTheChosenPort();
    void deviceForEachPort_data();
    void deviceForEachPort();
    void deviceWithoutModemLinesIsClosedAgain();
    void closeStillClosesWhenALineFails();
    void goneDeviceIsLostWhicheverStepFindsIt_data();
    void goneDeviceIsLostWhicheverStepFindsIt();
    void messages_data();
    void messages();
};

void TestSerialControl::startsAsDesigned()
{
    LineRig rig;
    QVERIFY(!rig.control.PortOpen());
    QVERIFY(!rig.control.RTSEnable());
    QCOMPARE(rig.control.CommPort(), 1);
    QCOMPARE(rig.control.Settings(), u"9600,n,8,1");
    QCOMPARE(rig.control.InputLen(), 0);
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
    QVERIFY(!rig.control.SetRTSEnable(rts));
    QVERIFY(!rig.line.OpenPortIfClosed());

    const QString rtsStep = rts ? QStringLiteral("rts on") : QStringLiteral("rts off");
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
    rig.log.Take();

    QVERIFY(!rig.line.ClosePortIfOpen());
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
    QVERIFY(rig.log.events().isEmpty());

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
    QVERIFY(!rig.line.ClosePortIfOpen());
    QVERIFY(rig.log.Take().isEmpty());

    QVERIFY(!rig.line.OpenPortIfClosed());
    QCOMPARE(rig.log.Take().size(), 3);
    QVERIFY(!rig.line.OpenPortIfClosed());
    QVERIFY(rig.log.Take().isEmpty());
    QVERIFY(rig.control.PortOpen());

    QVERIFY(!rig.line.ClosePortIfOpen());
    QCOMPARE(rig.log.Take().size(), 3);
    QVERIFY(!rig.line.ClosePortIfOpen());
    QVERIFY(rig.log.Take().isEmpty());
}

void TestSerialControl::lampShowsTheRealStateAfterAFailedOpen()
{
    LineRig rig;
    rig.engine.openFailures.insert(QStringLiteral("/dev/fake1"),
                                   {FaultCause::PermissionDenied, QStringLiteral("EACCES")});
    const LineStatus fault = rig.line.OpenPortIfClosed();
    QVERIFY(fault);
    QCOMPARE(fault->error.cause, FaultCause::PermissionDenied);
    rig.window.lampOpen = true; // whatever it showed before
    rig.line.RefreshLamp();
    QVERIFY(!rig.window.lampOpen);
    QVERIFY(!rig.control.PortOpen());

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
    QCOMPARE(fault->error.reason, u"9600,x,8,1");
    QVERIFY(rig.log.events().isEmpty()); // the device was never touched
    QVERIFY(!rig.control.PortOpen());
}

void TestSerialControl::nextOpenUsesTheChosenPort()
{
    LineRig rig;
    rig.control.SetCommPort(2);
    rig.control.SetSettings(QStringLiteral("300,N,8,1"));
    QCOMPARE(rig.control.Device(), u"/dev/fake2");
    QVERIFY(!rig.line.OpenPortIfClosed());
    QCOMPARE(rig.log.events().first(), u"open /dev/fake2 300,N,8,1");
}

void TestSerialControl::deviceForEachPort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("named"); // what BRENZOLO_COMn holds
    QTest::addColumn<QString>("device");

    QTest::newRow("COM 1") << 1 << ""
                           << "/dev/ttyS0";
    QTest::newRow("COM 2") << 2 << ""
                           << "/dev/ttyS1";
    QTest::newRow("COM 1 named") << 1 << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("COM 2 named") << 2 << "/dev/pts/7"
                                 << "/dev/pts/7";
    QTest::newRow("no port 0") << 0 << "/dev/ttyUSB0"
                               << "";
    QTest::newRow("no negative port") << -1 << ""
                                      << "";
}

void TestSerialControl::deviceForEachPort()
{
    QFETCH(int, port);
    QFETCH(QString, named);
    QFETCH(QString, device);
    const auto environment = [&](const QString &name) {
        return name == QStringLiteral("BRENZOLO_COM%1").arg(port) ? named : QString();
    };
    QCOMPARE(DevicePath(port, environment), device);
}

void TestSerialControl::deviceWithoutModemLinesIsClosedAgain()
{
    LineRig rig;
    rig.engine.rtsFailure = EngineError{FaultCause::NoModemLines, QStringLiteral("ENOTTY")};
    const LineStatus fault = rig.line.OpenPortIfClosed();
    QVERIFY(fault);
    QCOMPARE(fault->action, LineFault::Action::Open);
    QCOMPARE(fault->error.cause, FaultCause::NoModemLines);
    QVERIFY(!rig.control.PortOpen());
    QCOMPARE(rig.log.events().last(), u"close");
}

void TestSerialControl::closeStillClosesWhenALineFails()
{
    LineRig rig;
    QVERIFY(!rig.line.OpenPortIfClosed());
    rig.engine.rtsFailure = EngineError{FaultCause::Other, QStringLiteral("Input/output error")};
    rig.engine.closeFailure = EngineError{FaultCause::Other, QStringLiteral("later error")};
    rig.log.Take();

    const LineStatus fault = rig.line.ClosePortIfOpen();
    QCOMPARE(rig.log.Take(), QStringList({QStringLiteral("rts off"), QStringLiteral("dtr off"),
                                          QStringLiteral("close")}));
    QVERIFY(fault);
    QCOMPARE(fault->action, LineFault::Action::SetRts);
    QCOMPARE(fault->error.reason, u"Input/output error");
    QVERIFY(!rig.control.PortOpen());
}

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
    LineRig rig;
    LineStatus fault;
    rig.line.OnPortLost([&](const LineFault &lost) { fault = lost; });
    QVERIFY(!rig.line.OpenPortIfClosed());
    const EngineError gone{FaultCause::DeviceLost, QStringLiteral("Input/output error")};

    switch (step) {
    case FindsItGone::EngineNotice:
        rig.engine.Lose(gone.reason);
        break;
    case FindsItGone::SettingRts:
        rig.engine.rtsFailure = gone;
        fault = rig.line.SetRTSEnable(true);
        break;
    case FindsItGone::Closing:
        rig.engine.closeFailure = gone;
        fault = rig.line.ClosePortIfOpen();
        break;
    }

    QVERIFY(fault);
    QCOMPARE(fault->action, LineFault::Action::Lost);
    QCOMPARE(fault->error.reason, gone.reason);
    QCOMPARE(fault->device, u"/dev/fake1");
}

void TestSerialControl::messages_data()
{
    QTest::addColumn<LineFault::Action>("action");
    QTest::addColumn<FaultCause>("cause");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("message");

    using A = LineFault::Action;
    QTest::newRow("no device")
        << A::Open << FaultCause::NoDevice << "No such file or directory"
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non esiste. "
           "Per usare un altro dispositivo, indicarlo con la variabile d'ambiente BRENZOLO_COM2.";
    QTest::newRow("permission")
        << A::Open << FaultCause::PermissionDenied << "Permission denied"
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): permesso negato. L'utente deve far "
           "parte del gruppo dialout (sudo adduser $USER dialout, poi rientrare nella sessione).";
    QTest::newRow("in use") << A::Open << FaultCause::InUse << "Device or resource busy"
                            << "Impossibile aprire la porta COM 2 (/dev/ttyS1): la porta è già "
                               "in uso da un altro programma.";
    QTest::newRow("no modem lines")
        << A::Open << FaultCause::NoModemLines << "Inappropriate ioctl for device"
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il dispositivo non ha la linea RTS "
           "da comandare.";
    QTest::newRow("bad format") << A::Open << FaultCause::BadSettings << "9600,x,8,1"
                                << "Impossibile aprire la porta COM 2 (/dev/ttyS1): il formato "
                                   "della linea \"9600,x,8,1\" non è valido.";
    QTest::newRow("other, with the OS's words")
        << A::Open << FaultCause::Other << "Input/output error"
        << "Impossibile aprire la porta COM 2 (/dev/ttyS1): Input/output error.";
    QTest::newRow("rts") << A::SetRts << FaultCause::Other << "Input/output error"
                         << "Impossibile comandare la linea RTS della porta COM 2 (/dev/ttyS1): "
                            "Input/output error.";
    QTest::newRow("dtr") << A::SetDtr << FaultCause::Other << "Input/output error"
                         << "Impossibile comandare la linea DTR della porta COM 2 (/dev/ttyS1): "
                            "Input/output error.";
    QTest::newRow("close")
        << A::Close << FaultCause::Other << ""
        << "Errore nel chiudere la porta COM 2 (/dev/ttyS1): errore sconosciuto.";
    QTest::newRow("lost") << A::Lost << FaultCause::DeviceLost << "Input/output error"
                          << "La porta COM 2 (/dev/ttyS1) non è più disponibile: "
                             "Input/output error.";
}

void TestSerialControl::messages()
{
    QFETCH(LineFault::Action, action);
    QFETCH(FaultCause, cause);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    const LineFault fault{action, 2, QStringLiteral("/dev/ttyS1"), {cause, reason}};
    QCOMPARE(LineFaultMessage(fault), message);
}

QTEST_GUILESS_MAIN(TestSerialControl)
#include "test_serial_control.moc"
