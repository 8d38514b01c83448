// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// What assistive tools read of the window, through QAccessible, on the real
// Form1 over the recording engine and a clock the test moves.
#include "fake_clock.h"
#include "fake_engine.h"
#include "form1.h"
#include "message_box.h"
#include "rig.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Builds the real Form1 over a recording engine, a clock moved by hand and the rig's fake
// bindings, and shows it. Member order matters: the log comes before the engine that writes to it,
// and the form comes last because it holds references to the rest, so it is also destroyed first.
struct Window : FakeDevicesRig {
    EventLog log;
    FakeEngine engine{log};
    FakeClock clock;
    Form1 form{engine, clock, devices};

    Window()
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    // Finds a child at any depth by its objectName. A wrong name aborts the whole test program, so
    // callers use the result without a null check.
    QWidget *get(const QString &name)
    {
        auto *widget = form.findChild<QWidget *>(name);
        if (!widget)
            qFatal("no %s in Form1", qPrintable(name));
        return widget;
    }
    // The interface belongs to Qt's accessibility cache, so callers must not delete it.
    QAccessibleInterface *accessible(const char *name)
    {
        QAccessibleInterface *face =
            QAccessible::queryAccessibleInterface(get(QString::fromLatin1(name)));
        if (!face)
            qFatal("no accessible interface for %s", name);
        return face;
    }
    QString lampState() { return accessible("Shape1")->text(QAccessible::Description); }
    QString shownSeconds() { return accessible("Label1")->text(QAccessible::Value); }
    // The press and release are delivered before this returns, so what the button does directly
    // can be checked on the next line.
    void click(const char *name)
    {
        QTest::mouseClick(qobject_cast<QAbstractButton *>(get(QString::fromLatin1(name))),
                          Qt::LeftButton);
    }
    // The box is cleared first because keyClicks types into whatever text is already there.
    void start(const QString &seconds)
    {
        auto *box = qobject_cast<QLineEdit *>(get(QStringLiteral("Text1")));
        box->clear();
        QTest::keyClicks(box, seconds);
        click("Command1");
    }
};

// Dismisses the next message box to open with OK.
void DismissNextMessageBox()
{
    // The empty handler looks at nothing. This has to be called before the step that makes the box
    // open.
    OnNextMessageBox([](QMessageBox *) {});
}

} // namespace

// Each test function, and each data row, makes its own Window, so no run or port state passes from
// one to the next.
class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void everyControlHasAName();
    void displayReadsTheSecondsAcrossARun();
    void lampFollowsThePort_data();
    void lampFollowsThePort();
    void lampStaysClosedWhenThePortDoesNotOpen();
};

void TestAccessibility::names_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("name");
    // The role travels as an int, and names() casts the interface's role the same way to compare
    // them.
    QTest::addColumn<int>("role");
    QTest::newRow("lamp") << "Shape1"
                          << "Spia della porta" << int(QAccessible::Client);
    QTest::newRow("display") << "Label1"
                             << "Secondi trascorsi" << int(QAccessible::StaticText);
    QTest::newRow("box") << "Text1"
                         << "Secondi da temporizzare" << int(QAccessible::EditableText);
}

void TestAccessibility::names()
{
    QFETCH(QString, widget);
    QFETCH(QString, name);
    QFETCH(int, role);
    Window w;
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w.get(widget));
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    QCOMPARE(int(face->role()), role);
    // Reached from the window, as a screen reader walks it.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&w.form);
    // indexOfChild gives -1 for an interface that is not a direct child, and 0 is a valid first
    // place.
    QVERIFY(window->indexOfChild(face) >= 0);
}

void TestAccessibility::everyControlHasAName()
{
    Window w;
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&w.form);
    // The exact count keeps the loop from passing over an empty window. It has to change when a
    // control is added to the form or removed.
    QCOMPARE(window->childCount(), 12);
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        QVERIFY2(!child->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(child->object()->objectName()));
    }
}

void TestAccessibility::displayReadsTheSecondsAcrossARun()
{
    Window w;
    QAccessibleInterface *display = w.accessible("Label1");
    QAccessibleTextInterface *text = display->textInterface();
    QVERIFY(text);
    QCOMPARE(w.shownSeconds(), u"0");

    w.start(QStringLiteral("2"));
    w.clock.Advance(1.0);
    // QTRY_COMPARE keeps the event loop running until the form has caught up with the moved clock.
    QTRY_COMPARE(w.shownSeconds(), u"1");
    QCOMPARE(text->characterCount(), 1);
    QCOMPARE(text->text(0, text->characterCount()), u"1");
    // The name says what the number is, whatever the number.
    QCOMPARE(display->text(QAccessible::Name), u"Secondi trascorsi");

    // The clock has now moved 1 + 1 = 2 s, the whole time asked. Waiting for the lamp to close
    // first lets the final figure be compared without a wait.
    w.clock.Advance(1.0);
    QTRY_COMPARE(w.lampState(), u"porta chiusa");
    QCOMPARE(w.shownSeconds(), u"2");
    QCOMPARE(text->text(0, text->characterCount()), u"2");

    w.click("Command4"); // Reset
    QCOMPARE(w.shownSeconds(), u"0");
}

void TestAccessibility::lampFollowsThePort_data()
{
    QTest::addColumn<QString>("end");
    // The value is either a keyword, "time" or "lost", or the objectName of the button to click,
    // so another button needs only a row.
    QTest::newRow("time up") << "time";
    QTest::newRow("STOP") << "Command2";
    QTest::newRow("Reset") << "Command4";
    QTest::newRow("other port") << "Option2";
    QTest::newRow("device lost") << "lost";
}

void TestAccessibility::lampFollowsThePort()
{
    QFETCH(QString, end);
    Window w;
    QCOMPARE(w.lampState(), u"porta chiusa");
    w.start(QStringLiteral("3"));
    QVERIFY(w.engine.open);
    QCOMPARE(w.lampState(), u"porta aperta");

    if (end == u"time") {
        w.clock.Advance(3.0);
        QTRY_VERIFY(!w.engine.open);
    } else if (end == u"lost") {
        // Set up before the loss, so that the box it brings up does not stay open waiting for a
        // user.
        DismissNextMessageBox();
        w.engine.Lose(QStringLiteral("Input/output error"));
        QTRY_VERIFY(!w.engine.open);
    } else {
        w.click(qPrintable(end));
        QVERIFY(!w.engine.open);
    }
    QCOMPARE(w.lampState(), u"porta chiusa");
}

void TestAccessibility::lampStaysClosedWhenThePortDoesNotOpen()
{
    Window w;
    // This is the path FakeDevices gives for BRENZOLO_COM1. The failure has to be in place before
    // the start that tries to open it.
    w.engine.openFailures.insert(QStringLiteral("/dev/fake1"),
                                 {FaultCause::PermissionDenied, QStringLiteral("EACCES")});
    QString whileShown;
    // Reads the lamp while the box is still open. If no box came up, whileShown would stay null
    // and the comparison below would fail.
    OnNextMessageBox([&](QMessageBox *) { whileShown = w.lampState(); });
    w.start(QStringLiteral("5"));
    QCOMPARE(whileShown, u"porta chiusa");
    QCOMPARE(w.lampState(), u"porta chiusa");
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
