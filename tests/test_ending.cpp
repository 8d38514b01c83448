// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "catches.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// How brenzolo ends: by Quit, by closing its window, or by a signal, at once and
// with the lines of an open port dropped and the port closed.
class TestEnding : public QObject {
    Q_OBJECT

private slots:
    void midRunEveryRoadDropsTheLines_data();
    void midRunEveryRoadDropsTheLines();
    void theProgramEndsCleanlyOnEachSignal_data();
    void theProgramEndsCleanlyOnEachSignal();
    void commandLine_data();
    void commandLine();
};

namespace {

// No display, and a configuration folder of the test's own, so that the
// user's saved port choices are neither read nor touched.
QProcessEnvironment Offscreen()
{
    static const QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    return environment;
}

void AddSignals()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

} // namespace

void TestEnding::midRunEveryRoadDropsTheLines_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Quit") << "quit" << 0;
    QTest::newRow("window closed") << "close" << 0;
    QTest::newRow("window closed while a message waits") << "close-message" << 0;
    QTest::newRow("SIGTERM") << "signal" << int(SIGTERM);
    QTest::newRow("SIGINT") << "signal" << int(SIGINT);
    QTest::newRow("SIGHUP") << "signal" << int(SIGHUP);
}

void TestEnding::midRunEveryRoadDropsTheLines()
{
    QFETCH(QString, road);
    QFETCH(int, signalNumber);

    QProcess child;
    child.setProcessEnvironment(Offscreen());
    child.start(QStringLiteral(ENDING_CHILD), {road});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 10000);
    QCOMPARE(child.readLine(), QByteArray("running\n"));
    if (signalNumber)
        ::kill(child.processId(), signalNumber);
    QVERIFY(child.waitForFinished(10000));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QStringList seen =
        QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (road == u"close-message")
        QCOMPARE(seen.takeFirst(), u"message shown");
    QCOMPARE(seen.first(), u"line down");
    // The run was on, its drop at the target armed (again for the box's new
    // text, where it was typed), and nothing but the end touched the line
    // after it started: RTS dropped, then DTR, then the port closed.
    QStringList expected({QStringLiteral("open /dev/fake1 9600,N,8,1"), QStringLiteral("rts on"),
                          QStringLiteral("dtr on"), QStringLiteral("rts drop armed"),
                          QStringLiteral("rts off"), QStringLiteral("dtr off"),
                          QStringLiteral("close")});
    if (road == u"close-message")
        expected.insert(3, QStringLiteral("rts drop armed"));
    QCOMPARE(seen.mid(1), expected);
}

void TestEnding::theProgramEndsCleanlyOnEachSignal_data()
{
    AddSignals();
}

void TestEnding::theProgramEndsCleanlyOnEachSignal()
{
    QFETCH(int, signalNumber);
    QProcess program;
    program.setProcessEnvironment(Offscreen());
    program.start(QStringLiteral(BRENZOLO_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId(), signalNumber), 10000);
    ::kill(program.processId(), signalNumber);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestEnding::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a line that stdout must hold
    QTest::addColumn<QString>("err"); // a line that stderr must hold

    QTest::newRow("--help, with no display at all")
        << QStringList{QStringLiteral("--help")} << false << 0
        << "  --com1 <DISPOSITIVO>  Il dispositivo di COM 1, per esempio /dev/ttyUSB0."
        << "";
    // Qt's own words in Italian too, and the program called by its name, not
    // by the path it was started by.
    QTest::newRow("--help's usage line")
        << QStringList{QStringLiteral("--help")} << false << 0 << "Utilizzo: brenzolo [opzioni]"
        << "";
    QTest::newRow("--help's heading of the options")
        << QStringList{QStringLiteral("--help")} << false << 0 << "Opzioni:"
        << "";
    QTest::newRow("--version, with no display at all")
        << QStringList{QStringLiteral("--version")} << false << 0
        << QStringLiteral("brenzolo " BRENZOLO_VERSION) << "";
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--bogus")} << true << 1 << ""
                                       << "brenzolo: opzione sconosciuta: bogus";
    QTest::newRow("an argument") << QStringList{QStringLiteral("/dev/ttyUSB0")} << true << 1 << ""
                                 << "brenzolo: argomento inatteso: /dev/ttyUSB0";
    QTest::newRow("--com1 without its device")
        << QStringList{QStringLiteral("--com1")} << true << 1 << ""
        << "brenzolo: manca il DISPOSITIVO dopo --com1";
    // Read whole before anything needs a display, which Qt would abort for.
    QTest::newRow("--com1 without its device, with no display")
        << QStringList{QStringLiteral("--com1")} << false << 1 << ""
        << "brenzolo: manca il DISPOSITIVO dopo --com1";
    QTest::newRow("an unknown option, with no display")
        << QStringList{QStringLiteral("-x")} << false << 1 << ""
        << "brenzolo: opzione sconosciuta: x";
    QTest::newRow("an argument, with no display")
        << QStringList{QStringLiteral("--com2"), QStringLiteral("/dev/ttyUSB1"),
                       QStringLiteral("altro")}
        << false << 1 << ""
        << "brenzolo: argomento inatteso: altro";
    // Qt's own options are Qt's, before the application exists as after.
    QTest::newRow("Qt's options, then an unknown one")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                       QStringLiteral("--reverse"), QStringLiteral("-style=fusion"),
                       QStringLiteral("--bogus")}
        << false << 1 << ""
        << "brenzolo: opzione sconosciuta: bogus";
    // Taken out by QCoreApplication itself, in either of its two forms.
    QTest::newRow("QML's debugger option, then an unknown one")
        << QStringList{QStringLiteral("-qmljsdebugger=port:3768"), QStringLiteral("-qmljsdebugger"),
                       QStringLiteral("port:3769"), QStringLiteral("--bogus")}
        << false << 1 << ""
        << "brenzolo: opzione sconosciuta: bogus";
    QTest::newRow("Qt's options, then --version")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                       QStringLiteral("--version")}
        << false << 0 << QStringLiteral("brenzolo " BRENZOLO_VERSION) << "";
}

void TestEnding::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcessEnvironment environment = Offscreen();
    if (!display) {
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRENZOLO_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QStringList stdOut = QString::fromLocal8Bit(program.readAllStandardOutput()).split(u'\n');
    const QStringList stdErr = QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n');
    if (!out.isEmpty())
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut.join(u'\n')));
    if (!err.isEmpty())
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestEnding)
#include "test_ending.moc"
