// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The sound of a run's end, heard through a real PulseAudio server of the
// test's own, and its stand-in, the bell, seen on an X display of the test's
// own: the real window on that display (xcb), over the recording engine and
// the real clock, and the null sink's monitor recorded all along with parec.
#include "clock.h"
#include "desktop_services.h"
#include "end_sound.h"
#include "event_log.h"
#include "fake_engine.h"
#include "form1.h"
#include "message_box.h"
#include "rig.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kRate = 8000; // samples a second, recorded mono
// Louder than anything a silent null sink gives, far below the sound's peaks.
constexpr int kLoud = 1000;
// How far the time of a recorded sample may be off: the recording's latency.
constexpr double kSlack = 0.05;

// The recording engine, with the clock's reading when RTS fell.
class StampedEngine final : public SerialEngine {
public:
    explicit StampedEngine(const Clock &clock) : clock_(clock) {}

    EngineStatus Open(const QString &device, const LineSettings &settings) override
    {
        return inner.Open(device, settings);
    }
    bool IsOpen() const override { return inner.IsOpen(); }
    EngineStatus SetRts(bool on) override
    {
        const bool was = inner.rts && inner.open;
        const EngineStatus status = inner.SetRts(on);
        if (inner.open && !on && was)
            fell = clock_.Now();
        return status;
    }
    EngineStatus SetDtr(bool on) override { return inner.SetDtr(on); }
    EngineStatus Close() override { return inner.Close(); }

    EventLog log;
    FakeEngine inner{log};
    std::optional<double> fell;

private:
    const Clock &clock_;
};

// parec on the null sink's monitor, each sample given the clock's reading
// at which it was played.
class Recording {
public:
    Recording(const PrivatePulse &pulse, const Clock &clock) : clock_(clock)
    {
        parec_.setProcessEnvironment(pulse.Environment());
        QObject::connect(&parec_, &QProcess::readyReadStandardOutput, [this] { Read(); });
        parec_.start(QStringLiteral("parec"),
                     {QStringLiteral("--device=brenzolo.monitor"), QStringLiteral("--raw"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                      QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--latency-msec=10")});
    }
    ~Recording()
    {
        parec_.terminate();
        parec_.waitForFinished(5000);
    }

    // The reading of the last sample recorded, or 0 before any.
    double reached() const { return samples_.isEmpty() ? 0.0 : At(samples_.size() - 1); }

    // The first loud sample's reading between from and to, if any.
    std::optional<double> FirstLoud(double from, double to) const
    {
        for (qsizetype i = 0; i < samples_.size(); ++i) {
            const double at = At(i);
            if (at >= from && at <= to && std::abs(samples_[i]) > kLoud)
                return at;
        }
        return std::nullopt;
    }

private:
    void Read()
    {
        pending_ += parec_.readAllStandardOutput();
        const qsizetype whole = pending_.size() / 2;
        for (qsizetype i = 0; i < whole; ++i)
            samples_.append(qint16(quint8(pending_[2 * i]) | (quint8(pending_[2 * i + 1]) << 8)));
        pending_.remove(0, whole * 2);
        // The newest sample was played about now.
        marks_.append({samples_.size(), clock_.Now()});
    }

    // A sample's reading from the first read that brought it: played one
    // sample's time before the next it brought.
    double At(qsizetype index) const
    {
        for (const auto &[count, reading] : marks_)
            if (count > index)
                return reading - double(count - 1 - index) / kRate;
        return 0.0;
    }

    const Clock &clock_;
    QProcess parec_;
    QByteArray pending_;
    QList<qint16> samples_;
    QList<std::pair<qsizetype, double>> marks_;
};

// A run of a second from START; fell is the clock's reading when RTS fell.
void RunForASecond(Form1 &form, StampedEngine &engine, const Clock &clock, double &fell)
{
    engine.fell.reset();
    form.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("1"));
    const double started = clock.Now();
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(engine.inner.rts && engine.inner.open);
    QTRY_VERIFY_WITH_TIMEOUT(engine.fell, 5000);
    fell = *engine.fell;
    QVERIFY(fell - started >= 1.0);
}

} // namespace

class TestEndSound : public QObject {
    Q_OBJECT

public:
    explicit TestEndSound(PrivateDisplay &display) : display_(display) {}

private slots:
    void initTestCase();
    void theEndSoundsOnceTheLineIsOff_data();
    void theEndSoundsOnceTheLineIsOff();
    void aSilentServerGetsTheBellAndNothingLate_data();
    void aSilentServerGetsTheBellAndNothingLate();

private:
    PrivateDisplay &display_;
    std::optional<PrivatePulse> pulse_;
};

void TestEndSound::initTestCase()
{
    pulse_.emplace();
    QVERIFY2(pulse_->ok(), qPrintable(pulse_->log()));
}

void TestEndSound::theEndSoundsOnceTheLineIsOff_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<int>("bells");
    // Silence first, so that the sound of the other row cannot linger in it.
    QTest::newRow("no sound server: the same end, the bell, no message") << false << 1;
    QTest::newRow("a sound server: the timer sound, no bell") << true << 0;
}

void TestEndSound::theEndSoundsOnceTheLineIsOff()
{
    QFETCH(bool, server);
    QFETCH(int, bells);
    // Read by libcanberra as the window makes its context.
    qputenv("PULSE_SERVER", server ? pulse_->server().toLocal8Bit()
                                   : QByteArrayLiteral("unix:/nonexistent/brenzolo-tests/native"));
    const SteadyClock clock;
    Recording recording(*pulse_, clock);
    FakeDevicesRig devices;
    StampedEngine engine(clock);
    Form1 form(engine, clock, devices.devices);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const double opened = clock.Now();
    QTRY_VERIFY_WITH_TIMEOUT(recording.reached() > opened + 0.3, 10000);
    const int bellsBefore = display_.bells();

    const double started = clock.Now();
    double fell = 0.0;
    RunForASecond(form, engine, clock, fell);
    if (QTest::currentTestFailed())
        return;
    // The end asks nothing of the user, with a server or without.
    while (recording.reached() < fell + 1.5) {
        QVERIFY(!ShownMessageBox());
        QTest::qWait(20);
    }
    QCOMPARE(display_.bells() - bellsBefore, bells);

    const std::optional<double> duringRun = recording.FirstLoud(started, fell - kSlack);
    QVERIFY2(!duringRun, qPrintable(QString::number(*duringRun - started)));
    const std::optional<double> afterFall = recording.FirstLoud(fell - kSlack, fell + 1.5);
    if (!server) {
        QVERIFY2(!afterFall, qPrintable(QString::number(*afterFall - fell)));
        return;
    }
    QVERIFY2(afterFall, "no sound after RTS fell");
    qInfo("the sound began %.3f s after RTS fell", *afterFall - fell);
    QVERIFY2(*afterFall <= fell + 1.0, qPrintable(QString::number(*afterFall - fell)));
}

void TestEndSound::aSilentServerGetsTheBellAndNothingLate_data()
{
    QTest::addColumn<QString>("stall");
    QTest::newRow("a server stopped before the window opens its context") << "before";
    QTest::newRow("a server stopped once the window's context is open") << "open";
    QTest::newRow("a socket that takes the connection and never answers") << "silent";
}

// Three ends while the server does not answer, each with the bell in the
// sound's place, within the bound; then, the server woken, none of the
// three sounds late, and the next end sounds again.
void TestEndSound::aSilentServerGetsTheBellAndNothingLate()
{
    QFETCH(QString, stall);
    SilentServer silent;
    QVERIFY(silent.ok());
    qputenv("PULSE_SERVER",
            (stall == u"silent" ? silent.pulseServer() : pulse_->server()).toLocal8Bit());
    const auto wake = qScopeGuard([this] { pulse_->Resume(); });
    const SteadyClock clock;
    Recording recording(*pulse_, clock);
    QTRY_VERIFY_WITH_TIMEOUT(recording.reached() > 0.0, 10000);
    if (stall == u"before")
        pulse_->Stop();

    FakeDevicesRig devices;
    StampedEngine engine(clock);
    QElapsedTimer shown;
    shown.start();
    Form1 form(engine, clock, devices.devices);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    qInfo("the window shown %lld ms after it was made", shown.elapsed());
    QVERIFY2(shown.elapsed() < 2000, qPrintable(QString::number(shown.elapsed())));
    if (stall == u"open") {
        QTRY_VERIFY_WITH_TIMEOUT(pulse_->HasClient(QStringLiteral("brenzolo")), 10000);
        pulse_->Stop();
    }

    const int bellsBefore = display_.bells();
    const double started = clock.Now();
    for (int run = 1; run <= 3; ++run) {
        double fell = 0.0;
        RunForASecond(form, engine, clock, fell);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(display_.bells() - bellsBefore, run, 5000);
        const double rang = clock.Now();
        qInfo("run %d: the bell %.3f s after RTS fell", run, rang - fell);
        // The bound, and the 50 ms at which QTRY looks.
        QVERIFY2(rang - fell < std::chrono::duration<double>(kSoundStartsWithin).count() + 0.2,
                 qPrintable(QString::number(rang - fell)));
        QVERIFY(!ShownMessageBox());
    }
    if (stall == u"silent") {
        QVERIFY(silent.connections() > 0);
        return;
    }

    pulse_->Resume();
    const double woken = clock.Now();
    // Whatever the server still held it would play now.
    QTRY_VERIFY_WITH_TIMEOUT(recording.reached() > woken + 3.0, 10000);
    const std::optional<double> late = recording.FirstLoud(started, recording.reached());
    QVERIFY2(
        !late,
        qPrintable(
            QStringLiteral("a sound %1 s after the server woke").arg(late ? *late - woken : 0.0)));
    QCOMPARE(display_.bells() - bellsBefore, 3);

    double fell = 0.0;
    RunForASecond(form, engine, clock, fell);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(recording.reached() > fell + 1.5, 10000);
    const std::optional<double> sound = recording.FirstLoud(fell - kSlack, fell + 1.5);
    QVERIFY2(sound, "no sound at the end after the server woke");
    qInfo("after the server woke, the sound began %.3f s after RTS fell", *sound - fell);
    QCOMPARE(display_.bells() - bellsBefore, 3);
}

// The window, and with it the bell, on a display of the test's own, whatever
// the suite's environment says; made before QApplication, whose xcb platform
// connects to it at once.
int main(int argc, char *argv[])
{
    PrivateDisplay display;
    if (!display.ok()) {
        std::fputs("test_end_sound: no X display of its own (Xvfb)\n", stderr);
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestEndSound test(display);
    return QTest::qExec(&test, argc, argv);
}

#include "test_end_sound.moc"
