// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "fake_clock.h"
#include "fake_engine.h"
#include "form1.h"
#include "lamp_widget.h"
#include "message_box.h"
#include "non_device.h"
#include "port_choices.h"
#include "pty_pair.h"
#include "qt_texts.h"
#include "rig.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <sys/sysmacros.h>

namespace {

// Pure red and pure green, compared exactly. The tests take red to mean that the line is down and
// green that the port is open with its lines up; lookAsDesigned also finds these two in the lamp's
// own palette and in its painted pixels.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// The window over the recording engine and a clock the test moves; the tick
// timer is the window's own.
struct Window {
    // The ports as the environment binds them, or, given a settings file, as
    // the user chooses them, with no variable set.
    explicit Window(const QString &settingsFile = {}, EnvironmentLookup environment = {})
        : file(settingsFile),
          devices(environment              ? environment
                  : settingsFile.isEmpty() ? EnvironmentLookup(FakeDevices)
                                           : EnvironmentLookup(NoVariables),
                  {}, settingsFile.isEmpty() ? static_cast<PortChoices *>(&memory) : &file,
                  &catalogue)
    {
        // Both lookups are replaced before the form is shown, so what the test machine has does
        // not decide what a menu offers. A test that needs a console sets its own afterwards, as
        // deviceMenuListsWhatIsFound does.
        devices.SetConsoles(NoConsoles);
        devices.SetOtherDevices(NoOtherDevices);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    // Answers that no variable is set, which leaves the choice of device to the settings file.
    // That is not the same as a variable that is set but empty, a case
    // bindingToNoDeviceChecksNothing builds with its own lookup.
    static std::optional<QString> NoVariables(const QString &) { return std::nullopt; }

    // The members are built in the order they are declared, and later ones hold pointers or
    // references to earlier ones: devices to the choices and the catalogue, engine to log, form to
    // engine, clock and devices. Destruction runs backwards, so the form goes first while all it
    // uses still stands. Keep this order when adding a member.
    QList<SerialDeviceInfo> found;
    MemoryPortChoices memory;
    // Built in both modes, but devices is given its address only when the caller names a settings
    // file; otherwise the choices live in memory and end with the window.
    SettingsPortChoices file;
    // The lambda returns found as it stands at the moment of the call, so a test can fill the list
    // after the window is up. The folder does not exist, so no link on the test machine can get
    // into the results.
    SerialCatalogue catalogue{[this] { return found; }, QStringLiteral("/nonexistent/by-id")};
    PortDevices devices;
    EventLog log;
    FakeEngine engine{log};
    FakeClock clock;
    Form1 form{engine, clock, devices};

    template <typename T> T *get(const char *name)
    {
        // The type must fit as well as the name, though a base class will do: click finds push
        // buttons and radio buttons alike as QAbstractButton. A name that is not there stops the
        // whole test program, so callers use the result without checking it.
        T *widget = form.findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no %s in Form1", name);
        return widget;
    }
    QLineEdit *box() { return get<QLineEdit>("Text1"); }
    QLabel *display() { return get<QLabel>("Label1"); }
    LampWidget *lamp() { return get<LampWidget>("Shape1"); }
    QTimer *timer() { return get<QTimer>("Timer1"); }
    void click(const char *name) { QTest::mouseClick(get<QAbstractButton>(name), Qt::LeftButton); }

    void start(const QString &seconds)
    {
        // The old text goes first, since keyClicks adds to what the box holds. With empty seconds
        // no key is sent and Command1 is clicked on an empty box. If the click brings up a message
        // box, start returns only after that box has been dealt with.
        box()->clear();
        QTest::keyClicks(box(), seconds);
        click("Command1");
    }
};

// The device menu a port button has open now.
QMenu *DeviceMenu(Window &w, int port)
{
    // A menu that exists but is hidden counts as none, so callers can poll this with QTRY_VERIFY
    // until the menu is really on screen.
    auto *menu = w.form.findChild<QMenu *>(QStringLiteral("DeviceMenu%1").arg(port));
    return menu && menu->isVisible() ? menu : nullptr;
}

QStringList Entries(QMenu *menu)
{
    // Each action becomes one string that shows its state: "[x] " in front if checked, "-- " if it
    // is a separator, " (-)" behind if disabled. A checked and disabled /dev/fake1 thus reads "[x]
    // /dev/fake1 (-)", and a whole menu can be compared as one list.
    QStringList entries;
    for (QAction *action : menu->actions())
        entries.append((action->isChecked() ? QStringLiteral("[x] ") : QString()) +
                       (action->isSeparator() ? QStringLiteral("-- ") : QString()) +
                       action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (-)")));
    return entries;
}

// Through the window, as the platform delivers it: that is where a right
// click turns into a request for the context menu. The pointer is put on the
// widget first, as a hand puts it there: Qt 6.11 (unlike 6.8) gives the
// request to the widget the pointer last entered or moved over, not to the one
// under the press. A new offscreen window is entered where the platform's
// pointer is, and a press where Qt last saw the pointer, in an earlier window,
// moves nothing; without the pointer on the widget the request went to
// whatever lay under the platform's pointer, and no menu opened.
void RightClickOn(Window &w, QWidget *widget)
{
    const QPoint center = widget->rect().center();
    QCursor::setPos(widget->mapToGlobal(center));
    QCoreApplication::processEvents();
    // The press goes to the window and not to the widget, so the centre is mapped to the form's
    // coordinates here, while the pointer above needed global ones.
    QTest::mouseClick(w.form.windowHandle(), Qt::RightButton, {}, widget->mapTo(&w.form, center));
}

void RightClick(Window &w, int port)
{
    RightClickOn(w, w.get<QRadioButton>(port == 1 ? "Option1" : "Option2"));
}

// Right-clicks the port's button and picks the entry whose text starts so.
void Pick(Window &w, int port, const QString &entry)
{
    RightClick(w, port);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = DeviceMenu(w, port)));
    // The start of the text is enough, so "Predefinito" finds "Predefinito (/dev/ttyS0)", and a
    // bare device path finds the entry that goes on with its description. The first match wins.
    for (QAction *action : menu->actions())
        if (action->text().startsWith(entry)) {
            // Calling trigger() does not close a menu as a mouse click on the entry would, so the
            // menu is closed by hand. The action is used after that, so closing must not delete
            // the menu on the spot.
            menu->close();
            action->trigger();
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no entry ") + entry));
}

// Picks "Altro dispositivo…" and types path into the dialog it opens.
void PickOther(Window &w, int port, const QString &path)
{
    Pick(w, port, QStringLiteral("Altro dispositivo"));
    QInputDialog *dialog = nullptr;
    // The entry opens its dialog without holding up trigger(), so Pick has returned by now and the
    // dialog can be found by its port's name, filled in and accepted from here.
    QTRY_VERIFY(dialog =
                    w.form.findChild<QInputDialog *>(QStringLiteral("DeviceDialog%1").arg(port)));
    dialog->setTextValue(path);
    dialog->accept();
}

} // namespace

// Drives the real Form1 with clicks and keys and reads the outcome from its widgets and from the
// event log of the fake engine. Two kinds of time are at work: the run is measured on a clock that
// moves only when a test moves it, while Timer1 ticks in real time. So a test first moves the
// clock and then waits with a QTRY_ macro for the next tick to notice.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startUp();
    void wholeRun();
    void boxMenuIsQtsOwnInItalianInTheMenuFont();
    void timer1IsAimedAtWhatTheRunDoesNext();
    void refusalsShowInTheMessageBox_data();
    void refusalsShowInTheMessageBox();
    void portFaultShowsInTheMessageBox();
    void portChoiceWhileIdle();
    void portChoiceMidRun();
    void runEndsOnTimeWhileAMessageWaits();
    void newsWhileAMessageWaitsJoinsItsBox();
    void deviceMenuListsWhatIsFound();
    void deviceMenuOpensFromTheKeyboard();
    void deviceChosenIsSavedAndOpenedAfterARestart();
    void otherDeviceThatIsNoDeviceIsRefused_data();
    void otherDeviceThatIsNoDeviceIsRefused();
    void deviceChosenMidRunActsAsAPortChoice();
    void deviceBoundByTheEnvironmentIsOnlyShown();
    void bindingToNoDeviceChecksNothing_data();
    void bindingToNoDeviceChecksNothing();
    void otherDeviceIsTrimmed();
    void choiceThatCannotBeSavedHoldsForTheSession();
    void returnInTheBoxDoesNothing();
    void designKeepsEveryControlInside();
    void captionsFit();
    void lookAsDesigned();
    void focusOrder();
};

void TestForm1::startUp()
{
    Window w;
    QCOMPARE(w.lamp()->shownColor(), kRed);
    QCOMPARE(w.display()->text(), u"0");
    QVERIFY(w.box()->text().isEmpty());
    // Focus arrives with the activation of the window, which may come after it is exposed, hence
    // the wait.
    QTRY_COMPARE(QApplication::focusWidget(), w.box());
    QVERIFY(w.get<QRadioButton>("Option1")->isChecked());
    QVERIFY(!w.get<QRadioButton>("Option2")->isChecked());
    QVERIFY(!w.timer()->isActive());
    QVERIFY(w.log.events().isEmpty()); // no port opened, nothing set
    QCOMPARE(w.form.windowTitle(), u"Brenzolo ");
    // The tooltip's first line is the device, the second where the choice comes from and that the
    // device is absent. Nothing exists at /dev/fake1, so it reads as not connected.
    QCOMPARE(w.get<QRadioButton>("Option1")->toolTip(),
             u"/dev/fake1\ndalla variabile d'ambiente BRENZOLO_COM1, non collegato");
    QCOMPARE(w.get<QRadioButton>("Option2")->toolTip(),
             u"/dev/fake2\ndalla variabile d'ambiente BRENZOLO_COM2, non collegato");
}

// Qt Test runs this once before all other tests, wherever it is declared. The Italian entries
// expected in the box's menu depend on it.
void TestForm1::initTestCase()
{
    // As both front ends' main does.
    InstallItalianQtTexts();
}

void TestForm1::wholeRun()
{
    Window w;
    w.start(QStringLiteral("2"));
    QVERIFY(w.engine.open);
    QCOMPARE(w.engine.device, u"/dev/fake1");
    QVERIFY(w.engine.rts);
    QVERIFY(w.engine.dtr);
    QCOMPARE(w.lamp()->shownColor(), kGreen);
    QVERIFY(w.timer()->isActive());
    QCOMPARE(w.timer()->timerType(), Qt::PreciseTimer);
    QVERIFY(w.timer()->isSingleShot());
    // Timer1 is single-shot, so each tick has to arm the next one; a tick that does not arm it
    // again ends the ticking.
    QCOMPARE(w.timer()->interval(), 0); // the first tick comes at once

    // The first tick is still pending here, as the interval of 0 shows, so it is that tick which
    // finds one second gone and writes "1".
    w.clock.Advance(1.0);
    QTRY_COMPARE(w.display()->text(), u"1");
    QVERIFY(w.engine.rts);
    // The line drops RTS at the target by itself, and the tick that comes
    // then, aimed there, ends the run with nothing left to sleep out.
    const double target = w.clock.now + 1.0;
    w.clock.now = target;
    // The test plays the part of the line reaching its armed drop. RTS is down right after the
    // call, before any tick has had a chance to run, which is what the next check proves.
    w.engine.DropReached(target);
    QVERIFY(!w.engine.rts);
    QTRY_VERIFY(!w.timer()->isActive());
    // NaN means that the clock was never asked to sleep. A tick coming a little before the target
    // would have slept up to it and left a time here.
    QVERIFY(std::isnan(w.clock.sleptUntil));
    QCOMPARE(w.display()->text(), u"2");
    QVERIFY(!w.engine.rts);
    QVERIFY(!w.engine.dtr);
    QVERIFY(!w.engine.open);
    QCOMPARE(w.lamp()->shownColor(), kRed);
    // These tests run with no sound server and no session bus (CMake points
    // both nowhere): the end is the same, and asks nothing of the user.
    QVERIFY(!ShownMessageBox());
}

void TestForm1::boxMenuIsQtsOwnInItalianInTheMenuFont()
{
    Window w;
    RightClickOn(w, w.box());
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = w.form.findChild<QMenu *>(QStringLiteral("BoxMenu"))) && menu->isVisible());
    QStringList entries;
    // An action's text can carry a shortcut after a tab and an ampersand for its mnemonic. Both
    // are cut off, so "&Copia\tCtrl+C" would compare as "Copia".
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            entries.append(action->text().section(u'\t', 0, 0).remove(u'&'));
    QCOMPARE(entries, QStringList({QStringLiteral("Annulla"), QStringLiteral("Rifai"),
                                   QStringLiteral("Taglia"), QStringLiteral("Copia"),
                                   QStringLiteral("Incolla"), QStringLiteral("Elimina"),
                                   QStringLiteral("Seleziona tutto")}));
    // The box is in bold 18 point type, and a menu that took over its font would be far too large.
    // The menu must have the font the application gives to every QMenu; the size check below also
    // catches the box's font.
    const QFont desktops = QApplication::font("QMenu");
    QCOMPARE(menu->font().family(), desktops.family());
    QCOMPARE(menu->font().pointSizeF(), desktops.pointSizeF());
    QCOMPARE(menu->font().bold(), desktops.bold());
    QVERIFY(menu->font().pointSizeF() < w.box()->font().pointSizeF());
    menu->close();
}

// Timer1 waits, not every millisecond, but until 3 ms before the elapsed text
// next turns over (each second and a half: it rounds) or before the end, the
// tick sleeping out those 3 ms, and an edit of the box aims it again at once.
// Each wait is rounded up to whole milliseconds.
void TestForm1::timer1IsAimedAtWhatTheRunDoesNext()
{
    Window w;
    w.start(QStringLiteral("2"));
    // The clock has not moved since the start, so this is the moment the run began, and the times
    // below are counted from it.
    const double tempo1 = w.clock.now;
    QTRY_COMPARE(w.timer()->interval(), 498); // to 0.497 s and a hair: 3 ms before the turn
    QVERIFY(w.timer()->isActive());

    // At 1.3004 s the text rounds to 1 and next turns at 1.5 s. Less 3 ms that is 1.497 s, which
    // is 196.6 ms away and rounds up to 197.
    w.clock.now = tempo1 + 1.3004;
    QTRY_COMPARE(w.display()->text(), u"1");
    QCOMPARE(w.timer()->interval(), 197);

    // At 1.6004 s the text has turned to 2 and would turn again only at 2.5 s, after the end. So
    // the wait is for the end itself, 399.6 ms away, rounded up to 400 with no 3 ms taken off.
    w.clock.now = tempo1 + 1.6004;
    QTRY_COMPARE(w.display()->text(), u"2");
    QCOMPARE(w.timer()->interval(), 400); // to 2 s: the line drops RTS there

    // The target moves to 10 s, so the next event is again a turn of the text: from 1.6004 s to
    // 2.497 s is 896.6 ms, rounded up to 897. The interval changes within setText, with no tick in
    // between.
    w.box()->setText(QStringLiteral("10"));
    QCOMPARE(w.timer()->interval(), 897); // to 2.497 s, 3 ms before the next turn
    QVERIFY(w.engine.rts);

    w.box()->setText(QStringLiteral("1"));
    QCOMPARE(w.timer()->interval(), 0); // passed: the next tick ends the run
    QTRY_VERIFY(!w.timer()->isActive());
    QVERIFY(!w.engine.rts);
    // The display keeps the time that really passed, 1.6004 s rounded to 2, and not the new target
    // of 1.
    QCOMPARE(w.display()->text(), u"2");
}

void TestForm1::refusalsShowInTheMessageBox_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "Hai dimenticato di scrivere i secondi nel riquadro in alto!!";
    QTest::newRow("zero") << "0"
                          << "Non puoi temporizzare zero!";
    QTest::newRow("decimal") << "1.5"
                             << "Puoi scrivere soltanto numeri interi!";
}

void TestForm1::refusalsShowInTheMessageBox()
{
    QFETCH(QString, entry);
    QFETCH(QString, message);
    Window w;
    bool shown = false;
    // The handler has to be set before start, because the click that brings up the box does not
    // return until the box is gone. The flag proves that the handler ran; without it, a box that
    // never came would skip all the checks inside and the test would pass.
    OnNextMessageBox([&](QMessageBox *box) {
        shown = true;
        QCOMPARE(box->text(), message);
        QCOMPARE(box->windowTitle(), u"BrenzoloNew");
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttons().size(), 1);
        // The window takes no clicks or keys while the box waits.
        w.log.Take();
        w.click("Command1");
        w.click("Option2");
        QTest::keyClicks(w.box(), QStringLiteral("7"));
        QVERIFY(w.log.Take().isEmpty());
        QVERIFY(w.get<QRadioButton>("Option1")->isChecked());
        QCOMPARE(w.box()->text(), entry);
    });
    w.start(entry);
    QVERIFY(shown);
    QVERIFY(!w.engine.open);
    QCOMPARE(w.lamp()->shownColor(), kRed);
}

void TestForm1::portFaultShowsInTheMessageBox()
{
    Window w;
    // Failures are kept by device path, so only an attempt to open /dev/fake1 fails. The message
    // must put the cause into words, as "permesso negato".
    w.engine.openFailures.insert(QStringLiteral("/dev/fake1"),
                                 {FaultCause::PermissionDenied, QStringLiteral("EACCES")});
    QString text;
    OnNextMessageBox([&](QMessageBox *box) {
        text = box->text();
        // The lamp already tells the truth while the message waits.
        QCOMPARE(w.lamp()->shownColor(), kRed);
    });
    w.start(QStringLiteral("5"));
    QVERIFY(text.startsWith(u"Impossibile aprire la porta COM 1 (/dev/fake1): permesso negato."));
    QVERIFY(!w.timer()->isActive());
}

void TestForm1::portChoiceWhileIdle()
{
    Window w;
    w.click("Option2");
    QVERIFY(w.get<QRadioButton>("Option2")->isChecked());
    QVERIFY(!w.get<QRadioButton>("Option1")->isChecked());
    QVERIFY(w.log.events().isEmpty());
    QCOMPARE(w.lamp()->shownColor(), kRed);

    w.start(QStringLiteral("1"));
    // Choosing a port by its button also sets the format to 300,N,8,1. A window in which no port
    // has been chosen opens at 9600, as the test of the restart shows.
    QCOMPARE(w.log.events().first(), u"open /dev/fake2 300,N,8,1");
    QVERIFY(w.engine.rts);

    // Back to COM 1: the format chosen stays 300 8N1.
    w.click("Option1");
    // The run of one second was still on, so this click also closes the port that was open.
    QVERIFY(!w.engine.open);
    w.log.Take();
    w.start(QStringLiteral("1"));
    QCOMPARE(w.log.Take().first(), u"open /dev/fake1 300,N,8,1");
}

void TestForm1::portChoiceMidRun()
{
    Window w;
    w.start(QStringLiteral("5"));
    w.clock.Advance(1.0);
    QTRY_COMPARE(w.display()->text(), u"1");

    w.click("Option2");
    // Choosing another port during a run closes the open one and drops its lines, but the count
    // goes on without a port until the 5 seconds are up: 1, then 3, then 5 on the display. The new
    // port is opened only by the next start.
    QCOMPARE(w.lamp()->shownColor(), kRed);
    QVERIFY(!w.engine.open);
    QVERIFY(!w.engine.rts);
    QVERIFY(w.timer()->isActive());

    w.clock.Advance(2.0);
    QTRY_COMPARE(w.display()->text(), u"3");
    w.clock.Advance(2.0);
    QTRY_VERIFY(!w.timer()->isActive());
    QCOMPARE(w.display()->text(), u"5");

    w.log.Take();
    w.start(QStringLiteral("1"));
    QCOMPARE(w.log.Take().first(), u"open /dev/fake2 300,N,8,1");
}

void TestForm1::runEndsOnTimeWhileAMessageWaits()
{
    Window w;
    w.start(QStringLiteral("3"));
    bool endedWhileShown = false;
    OnNextMessageBox([&](QMessageBox *) {
        w.clock.Advance(3.0);
        // The box is still up: only the window's own ticks can end the run.
        QTRY_VERIFY(!w.engine.open);
        // Taken while the box is still up. The same checks made after it closed could not tell a
        // run that ended on time from one that had waited for OK.
        endedWhileShown = !w.engine.rts && !w.timer()->isActive() && w.lamp()->shownColor() == kRed;
    });
    // The box is given an entry that Command1 refuses, which is what puts a message up in the
    // middle of the run.
    w.box()->setText(QStringLiteral("3a"));
    w.click("Command1");
    QVERIFY(endedWhileShown);
}

void TestForm1::newsWhileAMessageWaitsJoinsItsBox()
{
    Window w;
    w.start(QStringLiteral("30"));
    QString text;
    int boxes = 0;
    OnNextMessageBox([&](QMessageBox *box) {
        // The adapter is pulled out while the refusal waits for OK.
        w.engine.Lose(QStringLiteral("Input/output error"));
        // Lets anything the loss has queued reach the window before the text is read.
        QCoreApplication::processEvents();
        text = box->text();
        // Counts the message boxes on screen, each adding 1. A second box for the lost port would
        // make it 2, while the news must join the first as a new line under the refusal.
        for (QWidget *widget : QApplication::topLevelWidgets())
            boxes += qobject_cast<QMessageBox *>(widget) && widget->isVisible();
        QVERIFY(!w.engine.open);
        QCOMPARE(w.lamp()->shownColor(), kRed);
    });
    w.box()->setText(QStringLiteral("x"));
    w.click("Command1");

    QCOMPARE(boxes, 1);
    QCOMPARE(text, QStringLiteral("Non puoi temporizzare zero!\nLa porta COM 1 (/dev/fake1) non è "
                                  "più disponibile: Input/output error."));
    QVERIFY(!w.timer()->isActive());
    QVERIFY(!w.engine.rts);
}

void TestForm1::deviceMenuListsWhatIsFound()
{
    QTemporaryDir dir;
    Window w(dir.filePath(QStringLiteral("brenzolo.conf")));
    // Description, maker and serial number follow the path in the entry, joined by commas. The
    // second device has none of them and is listed by its bare path.
    w.found = {{QStringLiteral("/dev/ttyUSB0"),
                {},
                QStringLiteral("FT232R USB UART"),
                QStringLiteral("FTDI"),
                QStringLiteral("A50285BI")},
               {QStringLiteral("/dev/ttyACM0"), {}, {}, {}, {}},
               // Standing for a PC's serial console, which is not offered.
               {QStringLiteral("/dev/null"), {}, QStringLiteral("console"), {}, {}}};
    // Major 1, minor 3 is the number of /dev/null on Linux. The console is recognised by its
    // device number, so any existing device can stand for one here.
    w.devices.SetConsoles([] { return QList<quint64>{makedev(1, 3)}; });
    RightClick(w, 2);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = DeviceMenu(w, 2)));
    QCOMPARE(menu->title(), u"Dispositivo per COM 2");
    QCOMPARE(Entries(menu), QStringList({QStringLiteral("-- Dispositivo per COM 2"),
                                         QStringLiteral("/dev/ttyUSB0: FT232R USB UART, FTDI, "
                                                        "A50285BI"),
                                         QStringLiteral("/dev/ttyACM0"),
                                         QStringLiteral("[x] Predefinito (/dev/ttyS1)"),
                                         QStringLiteral("Altro dispositivo…")}));
    menu->close();
    // Asking is no choice: the port and its button are as they were.
    QVERIFY(w.get<QRadioButton>("Option1")->isChecked());
    QVERIFY(w.log.events().isEmpty());
}

void TestForm1::deviceMenuOpensFromTheKeyboard()
{
    Window w;
    w.get<QRadioButton>("Option1")->setFocus();
    // Shift+F10 is the usual key for a context menu. It goes to the focused button, so no pointer
    // is involved.
    QTest::keyClick(w.get<QRadioButton>("Option1"), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(DeviceMenu(w, 1));
    DeviceMenu(w, 1)->close();
}

void TestForm1::deviceChosenIsSavedAndOpenedAfterARestart()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("brenzolo.conf"));
    // The slave end of a pseudo-terminal is a real terminal device, so it passes as present and
    // usable on a machine with no serial port.
    PtyPair pty;
    QVERIFY(pty.ok());
    {
        // The inner block destroys this window before the next one is built from the same file,
        // which stands for closing the program and starting it again.
        Window w(settings);
        w.found = {{pty.slavePath(), {}, QStringLiteral("pseudo-terminale"), {}, {}}};
        Pick(w, 1, pty.slavePath());
        // A new reader is opened on the path, so this checks what is in the file and not what the
        // window remembers.
        QCOMPARE(SettingsPortChoices(settings).Saved(1).device.value_or(QString()),
                 pty.slavePath());
        // Present and chosen by the user: the tooltip needs no note.
        QCOMPARE(w.get<QRadioButton>("Option1")->toolTip(), pty.slavePath());
        w.start(QStringLiteral("1"));
        QCOMPARE(w.log.Take().first(), QStringLiteral("open %1 300,N,8,1").arg(pty.slavePath()));
    }
    Window again(settings);
    again.start(QStringLiteral("1"));
    // The device outlives the restart but the format does not: 300 came from choosing the port in
    // the first window, and this one starts at 9600 again.
    QCOMPARE(again.log.Take().first(), QStringLiteral("open %1 9600,N,8,1").arg(pty.slavePath()));

    // Back to the default, which is forgotten, not saved.
    Pick(again, 1, QStringLiteral("Predefinito"));
    QVERIFY(!SettingsPortChoices(settings).Saved(1).device);
    // Only the first line is compared, since whether /dev/ttyS0 is there, and so what follows,
    // depends on the machine.
    QCOMPARE(again.get<QRadioButton>("Option1")->toolTip().section(u'\n', 0, 0), u"/dev/ttyS0");
}

void TestForm1::otherDeviceThatIsNoDeviceIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("FIFO") << "fifo"
                          << "una FIFO";
    QTest::newRow("folder") << "folder"
                            << "una cartella";
    QTest::newRow("regular file") << "file"
                                  << "un file normale";
}

void TestForm1::otherDeviceThatIsNoDeviceIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("brenzolo.conf"));
    // The name has spaces and an accented letter, which the message must give back unchanged.
    const QString path = dir.filePath(QStringLiteral("non è una porta"));
    QVERIFY(MakeNonDevice(kind, path));

    Window w(settings);
    QString text;
    OnNextMessageBox([&](QMessageBox *box) { text = box->text(); });
    PickOther(w, 2, path);
    QTRY_VERIFY(!text.isEmpty());
    QCOMPARE(text, QStringLiteral("Impossibile usare %1 per COM 2: non è un dispositivo seriale, "
                                  "ma %2.")
                       .arg(path, refusal));
    // A refused path leaves everything alone: nothing is saved for COM 2, and COM 1 stays the
    // chosen port although the other button's menu was used.
    QVERIFY(!SettingsPortChoices(settings).Saved(2).device);
    QVERIFY(w.get<QRadioButton>("Option1")->isChecked());
    QVERIFY(w.log.events().isEmpty());
}

void TestForm1::deviceChosenMidRunActsAsAPortChoice()
{
    QTemporaryDir dir;
    Window w(dir.filePath(QStringLiteral("brenzolo.conf")));
    PtyPair pty;
    PickOther(w, 1, pty.slavePath());
    w.start(QStringLiteral("5"));
    QVERIFY(w.engine.open);
    w.clock.Advance(1.0);
    QTRY_COMPARE(w.display()->text(), u"1");

    // A path where nothing exists is accepted, unlike a FIFO or a folder: the device may simply
    // not be plugged in. It is then shown as not connected, and choosing it selects COM 2 as a
    // click on its button would.
    PickOther(w, 2, QStringLiteral("/nonexistent/ttyUSB7"));
    QTRY_VERIFY(w.get<QRadioButton>("Option2")->isChecked());
    QVERIFY(!w.engine.open);
    QVERIFY(!w.engine.rts);
    QCOMPARE(w.lamp()->shownColor(), kRed);
    QVERIFY(w.timer()->isActive());
    QCOMPARE(w.get<QRadioButton>("Option2")->toolTip(), u"/nonexistent/ttyUSB7\nnon collegato");

    w.clock.Advance(4.0);
    QTRY_VERIFY(!w.timer()->isActive());
    QCOMPARE(w.display()->text(), u"5");
}

void TestForm1::deviceBoundByTheEnvironmentIsOnlyShown()
{
    Window w;
    w.found = {{QStringLiteral("/dev/fake1"), {}, {}, {}, {}}};
    RightClick(w, 1);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = DeviceMenu(w, 1)));
    // With the variable set, every entry below the heading is disabled and an extra one names the
    // variable. The device found at the same path is not listed a second time.
    QCOMPARE(Entries(menu),
             QStringList({QStringLiteral("-- Dispositivo per COM 1"),
                          QStringLiteral("Scelto dalla variabile d'ambiente BRENZOLO_COM1 (-)"),
                          QStringLiteral("[x] /dev/fake1 (-)"),
                          QStringLiteral("Predefinito (/dev/ttyS0) (-)"),
                          QStringLiteral("Altro dispositivo… (-)")}));
    menu->close();
}

void TestForm1::bindingToNoDeviceChecksNothing_data()
{
    QTest::addColumn<QString>("binding");
    QTest::newRow("an empty variable") << "empty";
    QTest::newRow("settings that cannot be read") << "unreadable";
}

void TestForm1::bindingToNoDeviceChecksNothing()
{
    QFETCH(QString, binding);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("brenzolo.conf"));
    // A folder in the place of the settings file cannot be read as one, even by a user whom file
    // permissions would not stop.
    QVERIFY(QDir().mkdir(settings));
    EnvironmentLookup environment;
    // In the other case the lookup stays empty, and Window then falls back to NoVariables because
    // a settings file is given.
    if (binding == u"empty")
        environment = [](const QString &name) -> std::optional<QString> {
            if (name == u"BRENZOLO_COM1")
                return QString();
            return std::nullopt;
        };
    Window w(settings, environment);
    // The default port listed, as QSerialPortInfo lists a PC's ttyS0: with no
    // stable link, whose empty name once matched the empty binding.
    w.found = {{QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}}};
    RightClick(w, 1);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = DeviceMenu(w, 1)));
    const QStringList entries = Entries(menu);
    menu->close();
    // With no device bound, no entry may be checked, not even the default. The list goes into the
    // failure text so that the wrong entry can be seen.
    QVERIFY2(std::none_of(entries.begin(), entries.end(),
                          [](const QString &entry) { return entry.startsWith(u"[x]"); }),
             qPrintable(entries.join(u'\n')));
    // Whether the entry is enabled depends on the case: a variable, even an empty one, takes the
    // choice away from the user, while unreadable settings need not.
    QVERIFY(entries.contains(u"/dev/ttyS0") || entries.contains(u"/dev/ttyS0 (-)"));
    if (binding == u"unreadable")
        QCOMPARE(w.get<QRadioButton>("Option1")->toolTip(),
                 QStringLiteral("Nessun dispositivo: il file delle impostazioni %1 non è un file "
                                "normale, ma una cartella")
                     .arg(settings));
}

void TestForm1::otherDeviceIsTrimmed()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("brenzolo.conf"));
    PtyPair pty;
    QVERIFY(pty.ok());
    Window w(settings);
    // Spaces before, and a space and a tab behind, must be gone from what is saved.
    PickOther(w, 1, QStringLiteral("  ") + pty.slavePath() + QStringLiteral(" \t"));
    QTRY_COMPARE(SettingsPortChoices(settings).Saved(1).device.value_or(QString()),
                 pty.slavePath());
}

void TestForm1::choiceThatCannotBeSavedHoldsForTheSession()
{
    // Where XDG_CONFIG_HOME is a file, no folder can be made for the settings.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    // A regular file now stands where a folder is needed, so the path below it can be neither read
    // nor created.
    QVERIFY(MakeNonDevice(QStringLiteral("file"), config));
    const QString settings = config + QStringLiteral("/brenzolo/brenzolo.conf");
    PtyPair pty;
    QVERIFY(pty.ok());
    Window w(settings);
    QString text;
    OnNextMessageBox([&](QMessageBox *box) { text = box->text(); });
    PickOther(w, 1, pty.slavePath());
    QTRY_VERIFY(!text.isEmpty());
    // The message names the device, the settings file and the path that is really in the way,
    // which here is two levels above that file.
    QCOMPARE(text, QStringLiteral("La scelta di %1 per COM 1 vale solo fino alla chiusura del "
                                  "programma: il file delle impostazioni %2 non si può salvare, "
                                  "perché non si può leggere: %3 non è una cartella.")
                       .arg(pty.slavePath(), settings, config));
    // The choice still holds in this window, though it is on no disk.
    w.start(QStringLiteral("1"));
    QCOMPARE(w.log.Take().first(), QStringLiteral("open %1 300,N,8,1").arg(pty.slavePath()));
}

void TestForm1::returnInTheBoxDoesNothing()
{
    Window w;
    QTest::keyClicks(w.box(), QStringLiteral("5"));
    QTest::keyClick(w.box(), Qt::Key_Return);
    // Key_Enter is the one on the keypad, a different key code from Return.
    QTest::keyClick(w.box(), Qt::Key_Enter);
    QVERIFY(w.log.events().isEmpty());
    for (auto *button : w.form.findChildren<QPushButton *>()) {
        // In a QDialog, Qt lets Return press a default or autoDefault button. Neither may be set
        // on any push button, or typing the seconds and pressing Return could start a run or quit.
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
}

void TestForm1::designKeepsEveryControlInside()
{
    // The two sizes come to 561.6 and 328.8 pixels and are rounded to 562 and 329.
    Window w;
    // 8424 x 4932 twips at 15 twips a pixel is the inner area.
    QCOMPARE(w.form.size(), QSize(562, 329));
    const QRect inside = w.form.rect();
    const auto controls = w.form.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // The number is fixed so that a control added to the form or lost from it does not go
    // unnoticed. Children of the controls themselves are not counted.
    QCOMPARE(controls.size(), 12);
    for (QWidget *control : controls)
        QVERIFY2(inside.contains(control->geometry()), qPrintable(control->objectName()));
}

void TestForm1::captionsFit()
{
    Window w;
    // The widest text each control must show: its caption, or the display's
    // ten digits.
    w.display()->setText(QStringLiteral("9999999999"));
    w.box()->setText(QStringLiteral("9999999999"));
    for (QWidget *control : w.form.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = control->objectName();
        const QFontMetrics metrics(control->font());
        QSize needed;
        QSize room = control->size();
        if (auto *label = qobject_cast<QLabel *>(control)) {
            needed = metrics.size(Qt::TextSingleLine, label->text());
            room = label->contentsRect().size();
        } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            needed = metrics.size(Qt::TextSingleLine, edit->text());
            room = edit->contentsRect().size() - QSize(4, 0); // the edit's own margins
        } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
            const QStyle *style = radio->style();
            const QSize text = metrics.size(Qt::TextSingleLine, radio->text());
            // A radio button needs its indicator, the gap and the text side by side, and the
            // greater height of indicator and text. The style is asked for the measures, as they
            // differ from one to another.
            needed =
                QSize(style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) +
                          style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio) +
                          text.width(),
                      qMax(text.height(), style->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight,
                                                             nullptr, radio)));
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            // The 8 and 4 pixels leave room for the button's frame around the text.
            needed = metrics.size(Qt::TextSingleLine, button->text()) + QSize(8, 4);
        } else {
            // Controls of any other kind, such as the lamp, have no caption to measure.
            continue;
        }
        // QFontInfo gives the family really in use, which may be a substitute for the one asked
        // for; a text that is too wide often comes from that.
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("%1 in %2: needs %3x%4, has %5x%6")
                                .arg(name, QFontInfo(control->font()).family())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
    }
}

void TestForm1::lookAsDesigned()
{
    Window w;
    QCOMPARE(w.form.palette().color(QPalette::Window), QColor(0, 192, 192));
    QCOMPARE(w.display()->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(w.display()->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(w.display()->frameShape(), QFrame::Box);
    QVERIFY(w.display()->alignment() & Qt::AlignRight);
    QVERIFY(w.box()->alignment() & Qt::AlignRight);
    QCOMPARE(w.lamp()->backColor(), kRed);
    QCOMPARE(w.lamp()->fillColor(), kGreen);

    const struct {
        const char *name;
        double points;
        bool bold;
    } fonts[] = {{"Label2", 9.6, false},  {"Label4", 9.6, false}, {"Command1", 9.6, false},
                 {"Text1", 18, true},     {"Label1", 18, true},   {"Label3", 7.8, false},
                 {"Option1", 7.8, false}, {"Option2", 7.8, false}};
    for (const auto &f : fonts) {
        const QFont font = w.get<QWidget>(f.name)->font();
        // Sizes such as 9.6 and 7.8 points have no exact binary form and may be rounded on the
        // way, so a small difference is allowed.
        QVERIFY2(qAbs(font.pointSizeF() - f.points) < 0.05, f.name);
        QCOMPARE(font.bold(), f.bold);
    }

    // The lamp paints what it claims to show.
    const QImage closed = w.lamp()->grab().toImage();
    QCOMPARE(closed.pixelColor(closed.rect().center()), kRed);
    // The start opens the port within the click, so the lamp can be grabbed at once. grab() paints
    // the widget afresh and needs no turn of the event loop.
    w.start(QStringLiteral("9"));
    const QImage open = w.lamp()->grab().toImage();
    QCOMPARE(open.pixelColor(open.rect().center()), kGreen);
}

void TestForm1::focusOrder()
{
    Window w;
    QStringList order;
    // The focus chain is a ring through all the widgets of the window, so the walk ends when it is
    // back at the box. It also passes widgets that Tab skips, such as labels, and these are left
    // out by their focus policy.
    QWidget *widget = w.box();
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != w.box());
    QCOMPARE(order, QStringList({QStringLiteral("Text1"), QStringLiteral("Option1"),
                                 QStringLiteral("Option2"), QStringLiteral("Command1"),
                                 QStringLiteral("Command2"), QStringLiteral("Command3"),
                                 QStringLiteral("Command4")}));
}

// QTEST_MAIN creates the QApplication that widgets need, then runs the private slots in the order
// of their declaration. A slot whose name ends in _data is not a test: it supplies the rows for
// the slot of the same name.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
