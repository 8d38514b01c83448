// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The sound of a run's end, heard through a real PulseAudio server of the
// test's own: the real window, offscreen, over the recording engine and the
// real clock, and the null sink's monitor recorded all along with parec.
#include "clock.h"
#include "desktop_services.h"
#include "event_log.h"
#include "fake_engine.h"
#include "form1.h"
#include "message_box.h"
#include "rig.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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

} // namespace

class TestEndSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theEndSoundsOnceTheLineIsOff_data();
    void theEndSoundsOnceTheLineIsOff();

private:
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
    // Silence first, so that the sound of the other row cannot linger in it.
    QTest::newRow("no sound server: the same end, silent, no message") << false;
    QTest::newRow("a sound server: the timer sound") << true;
}

void TestEndSound::theEndSoundsOnceTheLineIsOff()
{
    QFETCH(bool, server);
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

    form.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("1"));
    const double started = clock.Now();
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(engine.inner.rts && engine.inner.open);
    QTRY_VERIFY_WITH_TIMEOUT(engine.fell, 5000);
    const double fell = *engine.fell;
    QVERIFY(fell - started >= 1.0);
    // The end asks nothing of the user, with a server or without.
    while (recording.reached() < fell + 1.5) {
        QVERIFY(!ShownMessageBox());
        QTest::qWait(20);
    }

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

QTEST_MAIN(TestEndSound)
#include "test_end_sound.moc"
