// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "box_value.h"
#include "port_choices.h"
#include "pty_pair.h"
#include "rig.h"
#include "switch_command.h"
#include "switch_options.h"
#include "switch_run.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// brenzolo-switch: what each command line ends with, how a run is shown on a
// terminal and off one, and how a signal ends it.
class TestSwitch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLineToStatusAndMessage_data();
    void commandLineToStatusAndMessage();
    void helpIsItalianAndNamesTheProgram();
    void runShownOnATerminalAndOffOne_data();
    void runShownOnATerminalAndOffOne();
    void runEndings_data();
    void runEndings();
    void signalMidRunDropsTheLinesFirst_data();
    void signalMidRunDropsTheLinesFirst();
    void savedChoiceAsTheCommandReadsIt();

private:
    // Starts the real command with /dev/ttyS* covered by /dev/null, where the
    // machine lets us make a mount namespace; plainly otherwise.
    void StartCovered(QProcess &program, const QStringList &arguments) const;

    bool coverable_ = false;
};

namespace {

const QString kLabel = QStringLiteral("COM 1 (/dev/fake1)");

QByteArray ReadAvailable(int fd)
{
    QByteArray all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, n);
    return all;
}

void NonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The terminal the run writes to: a pseudo-terminal in raw mode (so the
// bytes arrive as written), or a pipe.
struct Output {
    explicit Output(bool tty)
    {
        if (tty) {
            termios raw = {};
            ::tcgetattr(pty.slaveFd(), &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(pty.slaveFd(), TCSANOW, &raw);
            writeEnd = pty.slaveFd();
            readEnd = pty.masterFd();
        } else {
            if (::pipe(pipeEnds) != 0)
                qFatal("test_switch: no pipe");
            writeEnd = pipeEnds[1];
            readEnd = pipeEnds[0];
        }
        NonBlocking(readEnd);
    }
    ~Output()
    {
        for (int fd : pipeEnds)
            if (fd >= 0)
                ::close(fd);
    }
    QByteArray Take()
    {
        seen += ReadAvailable(readEnd);
        return seen;
    }

    PtyPair pty;
    int pipeEnds[2] = {-1, -1};
    int writeEnd = -1;
    int readEnd = -1;
    QByteArray seen;
};

// The run over the recording engine and a clock the test moves; the tick
// timer is the run's own.
struct Switch : FakeDevicesRig {
    Switch(const QStringList &arguments, int fd)
        : options(ReadSwitchOptions(QStringList{QStringLiteral("brenzolo-switch")} + arguments)),
          terminal(fd)
    {
        run.OnEnded([this](int s) { status = s; });
    }

    EventLog log;
    FakeEngine engine{log};
    FakeClock clock;
    SwitchOptions options;
    Terminal terminal;
    SwitchRun run{engine, clock, devices, options, terminal};
    std::optional<int> status;
};

QProcessEnvironment ProgramEnvironment(const QString &config)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

} // namespace

namespace {

const QString kCover = QStringLiteral(
    "for d in /dev/ttyS*; do [ ! -e \"$d\" ] || mount --bind /dev/null \"$d\" || exit 99; "
    "done; exec \"$0\" \"$@\"");

QStringList Covered(const QStringList &command)
{
    return QStringList{QStringLiteral("-m"),      QStringLiteral("--propagation"),
                       QStringLiteral("private"), QStringLiteral("sh"),
                       QStringLiteral("-c"),      kCover} +
           command;
}

} // namespace

void TestSwitch::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("brenzolo-switch"));
    QProcess probe;
    probe.start(QStringLiteral("unshare"), Covered({QStringLiteral("true")}));
    coverable_ = probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
                 probe.exitCode() == 0;
}

void TestSwitch::StartCovered(QProcess &program, const QStringList &arguments) const
{
    if (coverable_)
        program.start(QStringLiteral("unshare"),
                      Covered(QStringList{QStringLiteral(SWITCH_PROGRAM)} + arguments));
    else
        program.start(QStringLiteral(SWITCH_PROGRAM), arguments);
}

void TestSwitch::commandLineToStatusAndMessage_data()
{
    // In the arguments and paths, @pty stands for a pseudo-terminal, @fifo for
    // a FIFO and @missing for a path with nothing there. COM 1 and COM 2 are
    // always bound to something, so that no row can reach /dev/ttyS0.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("com1");      // BRENZOLO_COM1
    QTest::addColumn<QString>("savedCom2"); // the saved choice, instead of BRENZOLO_COM2
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // A usage error ends with the way to the help.
    enum Ending { Said, Usage };
    const auto row = [](const char *name, std::initializer_list<const char *> arguments, int status,
                        const char *message, Ending ending = Said, const char *com1 = "@missing",
                        const char *savedCom2 = "") {
        QStringList list;
        for (const char *argument : arguments)
            list.append(QString::fromUtf8(argument));
        QString text = QStringLiteral("brenzolo-switch: ") + QString::fromUtf8(message);
        text += ending == Usage ? QStringLiteral("\nPer l'aiuto: brenzolo-switch --help\n")
                                : QStringLiteral("\n");
        QTest::newRow(name) << list << QString::fromUtf8(com1) << QString::fromUtf8(savedCom2)
                            << status << text;
    };
    row("no seconds", {}, 1, "mancano i SECONDI", Usage);
    row("two seconds", {"5", "6"}, 1, "argomento inatteso: 6", Usage);
    row("bad option", {"--frobnicate", "5"}, 1, "Opzione sconosciuta 'frobnicate'.", Usage);
    row("bad line format", {"--settings", "9600,x,8,1", "5"}, 1,
        "--settings: \"9600,x,8,1\" non è un formato della linea (per esempio 9600,n,8,1)", Usage);
    row("empty --port", {"--port", "", "5"}, 1, "--port vuota: nessuna porta e nessun dispositivo",
        Usage);
    // The box's three refusals, in its order, before any port is touched.
    row("empty seconds", {""}, 1, "Hai dimenticato di scrivere i secondi nel riquadro in alto!!",
        Said, "@pty");
    row("zero", {"0"}, 1, "Non puoi temporizzare zero!", Said, "@pty");
    row("letters read as zero", {"abc"}, 1, "Non puoi temporizzare zero!", Said, "@pty");
    row("decimal", {"1.5"}, 1, "Puoi scrivere soltanto numeri interi!", Said, "@pty");
    row("missing device", {"--port", "@missing", "5"}, 2,
        "Impossibile aprire la porta @missing: il dispositivo non esiste. Per sceglierne "
        "un altro, cambiare l'opzione --port.");
    row("pseudo-terminal", {"--port", "@pty", "5"}, 2,
        "Impossibile aprire la porta @pty: il dispositivo non ha la linea RTS da comandare.");
    row("FIFO", {"--port", "@fifo", "5"}, 2,
        "Impossibile aprire la porta @fifo: non è un dispositivo seriale, ma una FIFO.");
    row("COM 1 by the environment", {"--port", "1", "5"}, 2,
        "Impossibile aprire la porta COM 1 (@pty): il dispositivo non ha la linea RTS da "
        "comandare.",
        Said, "@pty");
    row("COM 2 by the saved choice", {"--port", "2", "5"}, 2,
        "Impossibile aprire la porta COM 2 (@pty): il dispositivo non ha la linea RTS da "
        "comandare.",
        Said, "@missing", "@pty");
    // Said once, in Italian, by the command itself, and never the default port.
    row("COM 2 by a saved choice that is no path", {"--port", "2", "5"}, 2,
        "Impossibile aprire la porta COM 2: il file delle impostazioni @conf dà per com2 "
        "qualcosa che non è il percorso di un dispositivo, e quale dispositivo sia stato scelto "
        "non si può sapere. Correggere il file, oppure indicare il dispositivo con l'opzione "
        "--port, o sceglierlo nella finestra di brenzolo (clic con il tasto destro su COM 2).",
        Said, "@missing", "ttyUSB0");
    // Where the kernel would read the path up to the NUL and open the
    // pseudo-terminal, with Qt's warnings about the name before it.
    row("COM 2 by a saved choice with a NUL", {"--port", "2", "5"}, 2,
        "Impossibile aprire la porta COM 2: il file delle impostazioni @conf dà per com2 "
        "qualcosa che non è il percorso di un dispositivo, e quale dispositivo sia stato scelto "
        "non si può sapere. Correggere il file, oppure indicare il dispositivo con l'opzione "
        "--port, o sceglierlo nella finestra di brenzolo (clic con il tasto destro su COM 2).",
        Said, "@missing", "@pty\\0/x");
}

void TestSwitch::commandLineToStatusAndMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, com1);
    QFETCH(QString, savedCom2);
    QFETCH(int, status);
    QFETCH(QString, message);

    const PtyPair pty;
    QVERIFY(pty.ok());
    const QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto place = [&](QString text) {
        return text.replace(QStringLiteral("@pty"), pty.slavePath())
            .replace(QStringLiteral("@fifo"), fifo)
            .replace(QStringLiteral("@missing"), dir.filePath(QStringLiteral("missing")))
            .replace(QStringLiteral("@conf"),
                     dir.filePath(QStringLiteral("brenzolo/brenzolo.conf")));
    };
    for (QString &argument : arguments)
        argument = place(argument);

    QProcessEnvironment environment = ProgramEnvironment(dir.path());
    environment.insert(QStringLiteral("BRENZOLO_COM1"), place(com1));
    if (savedCom2.isEmpty()) {
        environment.insert(QStringLiteral("BRENZOLO_COM2"), place(QStringLiteral("@missing")));
    } else {
        environment.remove(QStringLiteral("BRENZOLO_COM2"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("brenzolo")));
        QFile conf(dir.filePath(QStringLiteral("brenzolo/brenzolo.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[ports]\ncom2=" + place(savedCom2).toUtf8() + "\n");
        conf.close();
    }

    // Where the saved choice is read, a fault in reading it would fall back on
    // the default device, which on this machine is a console.
    if (!savedCom2.isEmpty() && !coverable_)
        QSKIP("no mount namespace to cover /dev/ttyS* in (needs root and unshare)");
    QProcess program;
    program.setProcessEnvironment(environment);
    StartCovered(program, arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QString said = QString::fromUtf8(program.readAllStandardError());
    // The devices the machine has, listed for a missing one, are its own.
    said.remove(QRegularExpression(QStringLiteral(" Dispositivi trovati: [^\\n]*\\.")));
    QCOMPARE(said, place(message));
    QCOMPARE(program.exitCode(), status);
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// Qt's own words of the help in Italian too, and the program called by its
// name, not by the path it was started by.
void TestSwitch::helpIsItalianAndNamesTheProgram()
{
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(QDir::tempPath()));
    program.start(QStringLiteral(SWITCH_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
    QCOMPARE(lines.first(), u"Utilizzo: brenzolo-switch [opzioni] SECONDI");
    QVERIFY2(lines.contains(u"Opzioni:") && lines.contains(u"Parametri:"),
             qPrintable(lines.join(u'\n')));
}

void TestSwitch::runShownOnATerminalAndOffOne_data()
{
    QTest::addColumn<bool>("tty");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QByteArray>("shown");

    const QByteArray outcome =
        "brenzolo-switch: COM 1 (/dev/fake1): RTS acceso per 2 s e poi spento.\n";
    // One status line per shown second, the bell at the target, the status
    // line taken away once the port is closed, and the outcome.
    QTest::newRow("terminal") << true << false
                              << QByteArray("\r\033[KCOM 1 (/dev/fake1): 0 s di 2 "
                                            "[....................]"
                                            "\r\033[KCOM 1 (/dev/fake1): 1 s di 2 "
                                            "[##########..........]"
                                            "\r\033[KCOM 1 (/dev/fake1): 2 s di 2 "
                                            "[####################]"
                                            "\a\r\033[K") +
                                     outcome;
    QTest::newRow("not a terminal") << false << false << outcome;
    QTest::newRow("terminal, --quiet") << true << true << QByteArray();
    QTest::newRow("not a terminal, --quiet") << false << true << QByteArray();
}

void TestSwitch::runShownOnATerminalAndOffOne()
{
    QFETCH(bool, tty);
    QFETCH(bool, quiet);
    QFETCH(QByteArray, shown);

    Output output(tty);
    QStringList arguments{QStringLiteral("2")};
    if (quiet)
        arguments.prepend(QStringLiteral("--quiet"));
    Switch s(arguments, output.writeEnd);
    QVERIFY(s.options.action == SwitchOptions::Action::Run);
    QCOMPARE(s.terminal.IsTerminal(), tty);

    // Lets the run tick at the second the clock shows.
    const auto tickAt = [&](const char *second) {
        if (tty && !quiet)
            QTRY_VERIFY(output.Take().contains(QByteArray(" ") + second + " s di 2 "));
        else
            QTest::qWait(20); // a few ticks, which must show nothing
    };
    QCOMPARE(s.run.Start(), std::nullopt);
    tickAt("0");
    s.clock.Advance(1.0);
    tickAt("1");
    QVERIFY(s.engine.rts);
    s.clock.Advance(1.0);
    QTRY_COMPARE(s.status, std::optional<int>(0));
    QVERIFY(!s.engine.rts && !s.engine.open);
    QCOMPARE(output.Take(), shown);
}

void TestSwitch::runEndings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("seconds");

    const auto row = [](const char *name, const char *ending, int status, const char *before,
                        const char *after, const char *seconds = "2") {
        QTest::newRow(name) << QString::fromUtf8(ending) << status
                            << QString::fromUtf8(before) + kLabel + QString::fromUtf8(after)
                            << QString::fromUtf8(seconds);
    };
    row("at the target", "target", 0, "", ": RTS acceso per 2 s e poi spento.");
    row("device gone", "lost", 3, "La porta ", " non è più disponibile: gone.");
    // A device whose going the watch did not see (cp210x's reads may just
    // find nothing), met by the run's own end.
    row("device gone, met at the target", "lost at the target", 3, "La porta ",
        " non è più disponibile: gone.");
    row("close fails at the target", "close", 2, "Errore nel chiudere la porta ", ": EIO.");
    // 1.97 s in: the time the line was really on, never rounded up to the
    // whole second the display would show.
    row("SIGTERM", "SIGTERM", 128 + SIGTERM, "",
        ": fermato da SIGTERM dopo 1,9 s di 2; RTS e DTR spenti, porta chiusa.");
    // The seconds asked as they were typed, never in exponent form.
    row("at the target, as typed", "target", 0, "", ": RTS acceso per 002 s e poi spento.", "002");
    row("SIGTERM, many digits", "SIGTERM", 128 + SIGTERM, "",
        ": fermato da SIGTERM dopo 1,9 s di 1234567; RTS e DTR spenti, porta chiusa.", "1234567");
    row("SIGTERM, twenty digits", "SIGTERM", 128 + SIGTERM, "",
        ": fermato da SIGTERM dopo 1,9 s di 99999999999999999999; RTS e DTR spenti, porta "
        "chiusa.",
        "99999999999999999999");
}

void TestSwitch::runEndings()
{
    QFETCH(QString, ending);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(QString, seconds);

    Output output(false);
    Switch s({seconds}, output.writeEnd);
    QCOMPARE(s.run.Start(), std::nullopt);
    if (ending == u"lost") {
        s.engine.Lose(QStringLiteral("gone"));
    } else if (ending == u"SIGTERM") {
        s.clock.Advance(1.97);
        s.run.Interrupt(SIGTERM);
    } else {
        if (ending == u"close")
            s.engine.closeFailure = EngineError{FaultCause::Other, QStringLiteral("EIO")};
        if (ending == u"lost at the target")
            s.engine.rtsFailure = EngineError{FaultCause::DeviceLost, QStringLiteral("gone")};
        s.clock.Advance(BoxValue(seconds));
    }
    QTRY_COMPARE(s.status, std::optional<int>(status));
    QVERIFY(!s.engine.rts && !s.engine.dtr && !s.engine.open);
    QCOMPARE(QString::fromUtf8(output.Take()), QStringLiteral("brenzolo-switch: ") + said + u'\n');
}

void TestSwitch::savedChoiceAsTheCommandReadsIt()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("brenzolo.conf"));
    const auto save = [&](const QByteArray &content) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
    };
    QVERIFY(QDir().mkdir(file));
    const SwitchOptions options =
        ReadSwitchOptions({QStringLiteral("brenzolo-switch"), QStringLiteral("2")});
    SettingsPortChoices choices(file);
    PortDevices devices = SwitchDevices(
        options, [](const QString &) { return std::nullopt; }, &choices, nullptr);
    devices.SetConsoles(NoConsoles);
    devices.SetOtherDevices(NoOtherDevices);
    EventLog log;
    FakeEngine engine(log);
    FakeClock clock;
    Output output(false);
    Terminal terminal(output.writeEnd);

    // A folder where the file should be: refused, and the hint is the command's.
    {
        SwitchRun run(engine, clock, devices, options, terminal);
        QCOMPARE(run.Start(), std::optional<int>(kLineFault));
    }
    QVERIFY(log.events().isEmpty());
    const QByteArray refusal = output.Take();
    QCOMPARE(QString::fromUtf8(refusal),
             QStringLiteral("brenzolo-switch: Impossibile aprire la porta COM 1: il file delle "
                            "impostazioni %1 non è un file normale, ma una cartella, e quale "
                            "dispositivo sia stato scelto non si può sapere. Correggere il file, "
                            "oppure indicare il dispositivo con l'opzione --port, o sceglierlo "
                            "nella finestra di brenzolo (clic con il tasto destro su COM 1).\n")
                 .arg(file));

    // Mended; then changed by a window mid-run: the outcome names what ran.
    QVERIFY(QDir().rmdir(file) && save("[ports]\ncom1=/dev/ttyCHOSEN\n"));
    SwitchRun run(engine, clock, devices, options, terminal);
    std::optional<int> status;
    run.OnEnded([&](int ended) { status = ended; });
    QCOMPARE(run.Start(), std::nullopt);
    QVERIFY(save("[ports]\ncom1=/dev/ttyOTHER\n"));
    clock.Advance(2.0);
    QTRY_COMPARE(status, std::optional<int>(kRunEnded));
    QCOMPARE(log.events().first(), u"open /dev/ttyCHOSEN 9600,N,8,1");
    QCOMPARE(QString::fromUtf8(output.Take().mid(refusal.size())),
             QStringLiteral("brenzolo-switch: COM 1 (/dev/ttyCHOSEN): RTS acceso per 2 s e poi "
                            "spento.\n"));
}

void TestSwitch::signalMidRunDropsTheLinesFirst_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSwitch::signalMidRunDropsTheLinesFirst()
{
    QFETCH(int, signalNumber);
    QProcess child;
    // The command leaves a signal ignored if it came so (nohup): this one must
    // come to it as it would from a terminal, whatever the test was run under.
    child.setChildProcessModifier([] {
        for (int number : {SIGINT, SIGTERM, SIGHUP})
            std::signal(number, SIG_DFL);
    });
    child.start(QStringLiteral(SWITCH_CHILD), {});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 10000);
    QCOMPARE(child.readLine(), QByteArray("running\n"));
    ::kill(child.processId(), signalNumber);
    QVERIFY(child.waitForFinished(10000));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 128 + signalNumber);
    const QStringList seen =
        QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Down and closed as the run ended, before the command returned its status:
    // RTS dropped as STOP drops it (which calls the line's own drop off), then
    // both lines before the close.
    QStringList expected;
    for (const char *event : {"line down", "port closed", "open /dev/fake1 9600,N,8,1", "rts on",
                              "dtr on", "rts drop armed", "rts off", "rts off", "dtr off", "close"})
        expected.append(QString::fromLatin1(event));
    QCOMPARE(seen, expected);
    QVERIFY(child.readAllStandardError().contains(QByteArray("fermato da SIG") +
                                                  sigabbrev_np(signalNumber)));
}

QTEST_GUILESS_MAIN(TestSwitch)
#include "test_switch.moc"
