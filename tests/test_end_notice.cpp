// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The desktop notification of a run's end, through a session bus of the
// test's own and a notification server of its own on it, which records every
// Notify and answers with an id as a desktop's does. The real window,
// offscreen, over the recording engine and a clock the test moves.
#include "desktop_services.h"
#include "form1.h"
#include "message_box.h"
#include "rig.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QLineEdit>
#include <QPushButton>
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
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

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

QTEST_MAIN(TestEndNotice)
#include "test_end_notice.moc"
