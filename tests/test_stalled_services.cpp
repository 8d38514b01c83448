// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The program with its desktop's services stalled: the real brenzolo, and the
// ending child's window with a run going, on an X display of the test's own
// through xcb (where Qt's own accessibility bridge talks to the session bus
// at the window's first show), their session bus and sound server stopped
// (SIGSTOP) or a socket that takes the connection and never answers. The
// window must come within a bound, and SIGTERM end the program within one,
// with the line dropped first.
#include "catches.h"
#include "desktop_services.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>

namespace {

// A stalled server is waited for half a second at the start, no more; the
// rest is room for a loaded machine.
constexpr int kShownWithinMs = 3000;
// Once the signal is in, nothing waits on a service.
constexpr int kEndedWithinMs = 2000;

} // namespace

class TestStalledServices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theWindowComesAndGoesAtOnce_data();
    void theWindowComesAndGoesAtOnce();
    void aSignalMidRunDropsTheLineAndEndsAtOnce_data();
    void aSignalMidRunDropsTheLineAndEndsAtOnce();

private:
    void AddRows(bool roads);
    // The program's environment for the row's services, the services stalled
    // as it asks until the guard goes.
    QProcessEnvironment Stall(const QString &bus, const QString &sound);
    void WakeAll();

    std::optional<PrivateDisplay> display_;
    std::optional<PrivatePulse> pulse_;
    std::optional<PrivateBus> bus_;
    std::optional<SilentServer> silent_;
    QTemporaryDir home_;
};

void TestStalledServices::initTestCase()
{
    display_.emplace();
    QVERIFY(display_->ok());
    pulse_.emplace();
    QVERIFY2(pulse_->ok(), qPrintable(pulse_->log()));
    bus_.emplace();
    QVERIFY(bus_->ok());
    silent_.emplace();
    QVERIFY(silent_->ok());
    QVERIFY(home_.isValid());
}

void TestStalledServices::AddRows(bool roads)
{
    QTest::addColumn<QString>("bus");   // "answers", "stopped", "silent"
    QTest::addColumn<QString>("sound"); // the same
    QTest::addColumn<QString>("road");  // the ending child's
    const QString signal = QStringLiteral("signal");
    QTest::newRow("both answering") << "answers"
                                    << "answers" << signal;
    QTest::newRow("the bus stopped") << "stopped"
                                     << "answers" << signal;
    QTest::newRow("the bus a socket that never answers") << "silent"
                                                         << "answers" << signal;
    QTest::newRow("the sound server stopped") << "answers"
                                              << "stopped" << signal;
    QTest::newRow("the sound server a socket that never answers") << "answers"
                                                                  << "silent" << signal;
    QTest::newRow("both stopped") << "stopped"
                                  << "stopped" << signal;
    // The bus answered the check and stalled at once after, as no test can
    // time it: a thread is left in QtDBus, which the exit must not wait for.
    if (roads)
        QTest::newRow("a thread held in QtDBus by the stopped bus") << "stopped"
                                                                    << "answers"
                                                                    << "signal-held-in-qtdbus";
}

QProcessEnvironment TestStalledServices::Stall(const QString &bus, const QString &sound)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display_->name());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    // No port of the machine's is ever named, though none is opened without START.
    environment.insert(QStringLiteral("BRENZOLO_COM1"), QStringLiteral("/nonexistent/com1"));
    environment.insert(QStringLiteral("BRENZOLO_COM2"), QStringLiteral("/nonexistent/com2"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       bus == u"silent" ? silent_->busAddress() : bus_->address());
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       sound == u"silent" ? silent_->pulseServer() : pulse_->server());
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("CANBERRA_DRIVER"), QStringLiteral("pulse"));
    if (bus == u"stopped")
        bus_->Stop();
    if (sound == u"stopped")
        pulse_->Stop();
    return environment;
}

void TestStalledServices::WakeAll()
{
    bus_->Resume();
    pulse_->Resume();
}

void TestStalledServices::theWindowComesAndGoesAtOnce_data()
{
    AddRows(false);
}

void TestStalledServices::theWindowComesAndGoesAtOnce()
{
    QFETCH(QString, bus);
    QFETCH(QString, sound);
    const auto wake = qScopeGuard([this] { WakeAll(); });
    QProcess program;
    program.setProcessEnvironment(Stall(bus, sound));
    const int before = display_->mappedWindows();
    QElapsedTimer since;
    since.start();
    program.start(QStringLiteral(BRENZOLO_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        display_->mappedWindows() > before || program.state() == QProcess::NotRunning, 10000);
    const qint64 shown = since.elapsed();
    QVERIFY(program.state() == QProcess::Running);
    qInfo("the window mapped %lld ms after the start", shown);
    QVERIFY2(shown < kShownWithinMs, qPrintable(QString::number(shown)));

    QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId(), SIGTERM), 10000);
    since.restart();
    ::kill(pid_t(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(10000);
    const qint64 took = since.elapsed();
    if (!ended)
        program.kill();
    QVERIFY2(ended, "SIGTERM did not end it");
    qInfo("SIGTERM ended it in %lld ms", took);
    QVERIFY2(took < kEndedWithinMs, qPrintable(QString::number(took)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestStalledServices::aSignalMidRunDropsTheLineAndEndsAtOnce_data()
{
    AddRows(true);
}

// The sound's thread waits in the stopped server with the run going; the
// signal ends the run and the program as it would with every service there.
void TestStalledServices::aSignalMidRunDropsTheLineAndEndsAtOnce()
{
    QFETCH(QString, bus);
    QFETCH(QString, sound);
    QFETCH(QString, road);
    const auto wake = qScopeGuard([this] { WakeAll(); });
    QProcess child;
    child.setProcessEnvironment(Stall(bus, sound));
    child.start(QStringLiteral(ENDING_CHILD), {road});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 10000);
    QCOMPARE(child.readLine(), QByteArray("running\n"));
    QTRY_VERIFY_WITH_TIMEOUT(Catches(child.processId(), SIGTERM), 10000);

    QElapsedTimer since;
    since.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(10000);
    const qint64 took = since.elapsed();
    if (!ended)
        child.kill();
    QVERIFY2(ended, "SIGTERM did not end it");
    qInfo("SIGTERM ended it in %lld ms", took);
    QVERIFY2(took < kEndedWithinMs, qPrintable(QString::number(took)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList seen =
        QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(seen,
             QStringList({QStringLiteral("line down"), QStringLiteral("open /dev/fake1 9600,N,8,1"),
                          QStringLiteral("rts on"), QStringLiteral("dtr on"),
                          QStringLiteral("rts drop armed"), QStringLiteral("rts off"),
                          QStringLiteral("dtr off"), QStringLiteral("close")}));
}

QTEST_MAIN(TestStalledServices)
#include "test_stalled_services.moc"
