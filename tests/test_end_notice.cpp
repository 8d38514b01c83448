// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The desktop notification of a run's end, through a session bus of the
// test's own and a notification server of its own on it, which records every
// Notify and answers with an id as a desktop's does. The real window,
// offscreen, over the recording engine and a clock the test moves. And the
// bus asked at its socket before anything waits on it.
#include "desktop_services.h"
#include "end_notice.h"
#include "form1.h"
#include "message_box.h"
#include "rig.h"
#include "session_bus.h"
#include "set_for_now.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

namespace {

struct Notice {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
};

} // namespace

// org.freedesktop.Notifications, as much of it as a client of it calls.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Notice> notices;
    int questions = 0; // GetCapabilities

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(actions);
        Q_UNUSED(expireTimeout);
        notices.append({appName, replacesId, appIcon, summary, body, hints});
        return replacesId != 0 ? replacesId : nextId_++;
    }
    QStringList GetCapabilities()
    {
        ++questions;
        return {QStringLiteral("body")};
    }

private:
    uint nextId_ = 41;
};

namespace {

// The window over the fakes, its ticks aimed at the fake clock's readings.
struct Window : FakeDevicesRig {
    Window() { form.show(); }

    EventLog log;
    FakeEngine engine{log};
    FakeClock clock;
    Form1 form{engine, clock, devices};

    void Start(const QString &seconds)
    {
        form.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(seconds);
        Click("Command1");
    }
    void Click(const char *name)
    {
        QTest::mouseClick(form.findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    bool Ticking() { return form.findChild<QTimer *>(QStringLiteral("Timer1"))->isActive(); }
};

// Long enough for a call on the bus and its answer, many times over.
constexpr int kRoundTripMs = 500;

constexpr int Ms(std::chrono::milliseconds bound)
{
    return int(bound.count());
}

void EndARun(Window &w)
{
    w.Start(QStringLiteral("600"));
    QVERIFY(w.engine.rts);
    w.clock.Advance(600);
    QTRY_VERIFY(!w.Ticking());
    QVERIFY(!w.engine.rts);
}

} // namespace

class TestEndNotice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void aRunsEndIsToldOnceAndReplacesTheLast();
    void nothingForWhatTheUserDid_data();
    void nothingForWhatTheUserDid();
    void aLostDeviceIsToldInItsMessagesWords();
    void aStalledBusHoldsNoWindowAndNoLateNotice_data();
    void aStalledBusHoldsNoWindowAndNoLateNotice();
    void theBusIsAskedAtItsSocketWithinABound_data();
    void theBusIsAskedAtItsSocketWithinABound();
    void theSessionBusIsFoundWhereLibdbusLooks_data();
    void theSessionBusIsFoundWhereLibdbusLooks();

private:
    std::optional<PrivateBus> bus_;
    NotificationServer server_;
};

void TestEndNotice::initTestCase()
{
    bus_.emplace();
    QVERIFY(bus_->ok());
    // Read as the first window connects to the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toLocal8Bit());
    QDBusConnection desktop =
        QDBusConnection::connectToBus(bus_->address(), QStringLiteral("notification server"));
    QVERIFY(desktop.isConnected());
    QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server_,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void TestEndNotice::init()
{
    server_.notices.clear();
    server_.questions = 0;
}

void TestEndNotice::aRunsEndIsToldOnceAndReplacesTheLast()
{
    Window w;
    uint first = 0;
    for (int run = 0; run < 2; ++run) {
        w.Start(QStringLiteral("600"));
        QVERIFY(w.engine.rts);
        w.clock.Advance(600);
        QTRY_VERIFY(!w.Ticking());
        QVERIFY(!w.engine.rts);
        QTRY_COMPARE(server_.notices.size(), run + 1);
        QTest::qWait(kRoundTripMs);
        QCOMPARE(server_.notices.size(), run + 1);

        const Notice &notice = server_.notices.last();
        QCOMPARE(notice.appName, u"brenzolo");
        QCOMPARE(notice.appIcon, u"brenzolo");
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(), u"brenzolo");
        QCOMPARE(notice.summary, u"Tempo scaduto");
        QCOMPARE(notice.body, u"COM 1 (/dev/fake1): RTS acceso per 600 s e poi spento.");
        // The second replaces the first, by the id the server gave it.
        QCOMPARE(notice.replacesId, first);
        first = 41;
    }
}

void TestEndNotice::nothingForWhatTheUserDid_data()
{
    QTest::addColumn<QString>("act");
    QTest::newRow("STOP") << "Command2";
    QTest::newRow("Reset") << "Command4";
    // Quit ends the program, and the window with it, mid-run.
    QTest::newRow("Quit") << "";
    QTest::newRow("a refusal") << "0"; // START with this in the box
}

void TestEndNotice::nothingForWhatTheUserDid()
{
    QFETCH(QString, act);
    auto w = std::make_unique<Window>();
    if (!act.startsWith(u"Command") && !act.isEmpty()) {
        bool refused = false;
        OnNextMessageBox([&](QMessageBox *) { refused = true; });
        w->Start(act);
        QVERIFY(refused);
    } else {
        w->Start(QStringLiteral("600"));
        QVERIFY(w->engine.rts);
        w->clock.Advance(10);
        if (act.isEmpty())
            w.reset();
        else
            w->Click(act.toLatin1().constData());
        QVERIFY(!w || !w->engine.rts);
    }
    QTest::qWait(kRoundTripMs);
    QCOMPARE(server_.notices.size(), 0);
}

void TestEndNotice::aLostDeviceIsToldInItsMessagesWords()
{
    Window w;
    w.Start(QStringLiteral("600"));
    w.clock.Advance(10);
    QString message;
    OnNextMessageBox([&](QMessageBox *box) { message = box->text(); });
    w.engine.Lose(QStringLiteral("Input/output error"));
    QTRY_VERIFY(!message.isEmpty());
    QTRY_COMPARE(server_.notices.size(), 1);
    QTest::qWait(kRoundTripMs);
    QCOMPARE(server_.notices.size(), 1);
    QCOMPARE(server_.notices.first().summary, message);
    QCOMPARE(message, u"La porta COM 1 (/dev/fake1) non è più disponibile: Input/output error.");
    QCOMPARE(server_.notices.first().appName, u"brenzolo");
}

void TestEndNotice::aStalledBusHoldsNoWindowAndNoLateNotice_data()
{
    QTest::addColumn<QString>("stall");
    QTest::newRow("the bus stopped before the window") << "before";
    QTest::newRow("the bus stopped once a notice went through") << "connected";
    QTest::newRow("a socket that takes the connection and never answers") << "silent";
}

// The window comes at once whatever the bus does; an end while the bus
// sleeps is never notified, not even once it wakes; the next end is.
void TestEndNotice::aStalledBusHoldsNoWindowAndNoLateNotice()
{
    QFETCH(QString, stall);
    SilentServer silent;
    QVERIFY(silent.ok());
    const SetForNow address(
        "DBUS_SESSION_BUS_ADDRESS",
        (stall == u"silent" ? silent.busAddress() : bus_->address()).toLocal8Bit());
    const auto wake = qScopeGuard([this] { bus_->Resume(); });
    if (stall == u"before")
        bus_->Stop();

    QElapsedTimer made;
    made.start();
    auto w = std::make_unique<Window>();
    QVERIFY(QTest::qWaitForWindowExposed(&w->form));
    qInfo("the window shown %lld ms after it was made", made.elapsed());
    QVERIFY2(made.elapsed() < 1000, qPrintable(QString::number(made.elapsed())));

    int shown = 0;
    if (stall == u"connected") {
        EndARun(*w);
        shown = 1;
        QTRY_COMPARE(server_.notices.size(), shown);
        bus_->Stop();
    }
    const int asked = server_.questions;
    EndARun(*w);
    if (QTest::currentTestFailed())
        return;
    // The notice's time runs out while the bus sleeps.
    QTest::qWait(Ms(kNoticeWithin) + kRoundTripMs);
    if (stall == u"silent") {
        QVERIFY(silent.connections() > 0);
        QCOMPARE(server_.notices.size(), 0);
        return;
    }
    bus_->Resume();
    QTest::qWait(kRoundTripMs);
    QCOMPARE(server_.notices.size(), shown);
    // What the bus held was a question, answered now and thrown away.
    if (stall == u"connected")
        QTRY_COMPARE(server_.questions, asked + 1);

    EndARun(*w);
    QTRY_COMPARE(server_.notices.size(), shown + 1);
    QCOMPARE(server_.notices.last().summary, u"Tempo scaduto");
}

void TestEndNotice::theBusIsAskedAtItsSocketWithinABound_data()
{
    QTest::addColumn<QString>("address"); // where "BUS" is the bus's, "SILENT" the silent socket's
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("answers");
    QTest::newRow("the bus") << "BUS" << false << true;
    QTest::newRow("the bus, stopped") << "BUS" << true << false;
    QTest::newRow("a socket that never answers") << "SILENT" << false << false;
    QTest::newRow("no socket there")
        << "unix:path=/nonexistent/brenzolo-tests/bus" << false << false;
    QTest::newRow("no socket, then the bus")
        << "unix:path=/nonexistent/brenzolo-tests/bus;BUS" << false << true;
    QTest::newRow("a transport not tried, then the bus")
        << "tcp:host=127.0.0.1,port=9;BUS" << false << true;
    QTest::newRow("the silent socket first: libdbus would stay with it")
        << "SILENT;BUS" << false << false;
    QTest::newRow("nothing") << "" << false << false;
}

void TestEndNotice::theBusIsAskedAtItsSocketWithinABound()
{
    QFETCH(QString, address);
    QFETCH(bool, stopped);
    QFETCH(bool, answers);
    SilentServer silent;
    QVERIFY(silent.ok());
    address.replace(QStringLiteral("BUS"), bus_->address())
        .replace(QStringLiteral("SILENT"), silent.busAddress());
    const auto wake = qScopeGuard([this] { bus_->Resume(); });
    if (stopped)
        bus_->Stop();
    QElapsedTimer asking;
    asking.start();
    QCOMPARE(BusAnswers(address, kBusAnswersWithin), answers);
    // A bus that answers does so at once; one that does not is given up at
    // the bound, not after it.
    QVERIFY2(asking.elapsed() < Ms(kBusAnswersWithin) + 200,
             qPrintable(QString::number(asking.elapsed())));
}

void TestEndNotice::theSessionBusIsFoundWhereLibdbusLooks_data()
{
    QTest::addColumn<bool>("set");     // DBUS_SESSION_BUS_ADDRESS is the bus's
    QTest::addColumn<bool>("runtime"); // $XDG_RUNTIME_DIR/bus leads to the bus
    QTest::addColumn<bool>("found");
    QTest::newRow("the variable") << true << false << true;
    QTest::newRow("the variable, before the runtime folder's") << true << true << true;
    QTest::newRow("no variable: the runtime folder's socket") << false << true << true;
    QTest::newRow("no variable, no socket: none") << false << false << false;
}

void TestEndNotice::theSessionBusIsFoundWhereLibdbusLooks()
{
    QFETCH(bool, set);
    QFETCH(bool, runtime);
    QFETCH(bool, found);
    // A folder whose name the address must escape, as libdbus reads it.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/brenzolo bus~XXXXXX"));
    QVERIFY(folder.isValid());
    const QString socket = bus_->address().section(u',', 0, 0).section(u'=', 1);
    if (runtime)
        QVERIFY(QFile::link(socket, folder.filePath(QStringLiteral("bus"))));
    const SetForNow variable("DBUS_SESSION_BUS_ADDRESS",
                             set ? bus_->address().toLocal8Bit() : QByteArray());
    const SetForNow runtimeDir("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());

    const QString address = SessionBusAddress();
    QCOMPARE(!address.isEmpty(), found);
    if (!found)
        return;
    if (set)
        QCOMPARE(address, bus_->address());
    QVERIFY(BusAnswers(address, kBusAnswersWithin));
    // libdbus takes it as written.
    const QString name = QStringLiteral("found %1 %2").arg(set).arg(runtime);
    QVERIFY(QDBusConnection::connectToBus(address, name).isConnected());
    QDBusConnection::disconnectFromBus(name);
}

QTEST_MAIN(TestEndNotice)
#include "test_end_notice.moc"
