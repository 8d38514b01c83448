// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A device that goes away mid-run, on the real engine: a pseudo-terminal whose
// master side closes hangs its slave up the way a pulled-out USB adapter hangs
// up its tty.
#include "pty_pair.h"
#include "rig.h"
#include "tty_engine.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A pseudo-terminal has no modem lines, which the control rightly refuses;
// here the line calls that a pty cannot carry out are let through as done, so
// that everything else is the real engine.
class PtyEngine final : public SerialEngine {
public:
    PtyEngine()
    {
        real_.OnLost([this](const EngineError &error) { ReportLost(error); });
        real_.OnOpened([this] { ReportOpened(); });
    }
    EngineStatus Open(const QString &device, const LineSettings &settings) override
    {
        return real_.Open(device, settings);
    }
    bool IsOpen() const override { return real_.IsOpen(); }
    EngineStatus SetRts(bool on) override { return WithoutModemLines(real_.SetRts(on)); }
    EngineStatus SetDtr(bool on) override { return WithoutModemLines(real_.SetDtr(on)); }
    EngineStatus Close() override { return real_.Close(); }

private:
    static EngineStatus WithoutModemLines(EngineStatus status)
    {
        if (status && status->cause == FaultCause::NoModemLines)
            return std::nullopt;
        return status;
    }

    TtyEngine real_;
};

} // namespace

class TestDeviceLost : public QObject {
    Q_OBJECT

private slots:
    void runEndsOnceWhenTheDeviceGoes();
};

void TestDeviceLost::runEndsOnceWhenTheDeviceGoes()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    EventLog log;
    PtyEngine engine;
    FakeWindow window(log);
    PortDevices devices([&](const QString &name) -> std::optional<QString> {
        if (name == u"BRENZOLO_COM1")
            return pty.slavePath();
        return std::nullopt;
    });
    SerialControl control(engine, devices);
    ControlLine line(control, window, devices);
    FakeClock clock;
    TimingControl timing(window, line, clock);
    line.OnPortLost([&](const LineFault &fault) { timing.PortLost(fault); });

    window.entry = QStringLiteral("60");
    timing.StartRequest();
    QVERIFY(control.PortOpen());
    QVERIFY(window.ticking);

    QElapsedTimer sinceCut;
    sinceCut.start();
    pty.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(window.messages.size(), 1, 2000);
    qInfo("the loss was noticed %lld ms after the hang-up", sinceCut.elapsed());

    const QString expected =
        QStringLiteral("La porta COM 1 (%1) non è più disponibile: ").arg(pty.slavePath());
    QVERIFY2(window.messages.first().startsWith(expected), qPrintable(window.messages.first()));
    QVERIFY(!window.ticking);
    QVERIFY(!control.PortOpen());
    QVERIFY(!control.RTSEnable());
    QVERIFY(!window.lampOpen);

    // Told once, not once per tick or per event.
    QTest::qWait(200);
    QCOMPARE(window.messages.size(), 1);
}

QTEST_GUILESS_MAIN(TestDeviceLost)
#include "test_device_lost.moc"
