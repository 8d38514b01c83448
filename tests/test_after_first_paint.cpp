// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// What the window runs once its first paint is done (the icon, the end's
// sound and notice made ready): after that paint and never before it, once,
// and at the latest by its bound for a window that is not painted.
#include "after_first_paint.h"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <memory>

namespace {

// Counts the paints of the window it watches, as they begin.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget &window) { window.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

} // namespace

class TestAfterFirstPaint : public QObject {
    Q_OBJECT

private slots:
    void runsOnceThePaintIsDoneAndNotBefore();
    void runsOnceForAllThePaints();
    void aWindowNeverPaintedHasItRunAtTheBound();
    void nothingRunsOnceTheWindowHasGone();
};

void TestAfterFirstPaint::runsOnceThePaintIsDoneAndNotBefore()
{
    QWidget window;
    window.resize(200, 100);
    const PaintCount count(window);
    int paintsSeen = -1;
    AfterTheFirstPaint(window, [&] { paintsSeen = count.paints; });
    QCoreApplication::processEvents();
    QCOMPARE(paintsSeen, -1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(paintsSeen != -1);
    QCOMPARE(paintsSeen, 1);
}

void TestAfterFirstPaint::runsOnceForAllThePaints()
{
    QWidget window;
    window.resize(200, 100);
    int runs = 0;
    AfterTheFirstPaint(window, [&] { ++runs; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(runs, 1);
    window.repaint();
    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(int(kFirstPaintWithin.count()) + 200);
    QCOMPARE(runs, 1);
}

void TestAfterFirstPaint::aWindowNeverPaintedHasItRunAtTheBound()
{
    QWidget window;
    bool ran = false;
    AfterTheFirstPaint(window, [&] { ran = true; });
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    QTRY_VERIFY_WITH_TIMEOUT(ran, int(kFirstPaintWithin.count()) * 5);
}

void TestAfterFirstPaint::nothingRunsOnceTheWindowHasGone()
{
    auto window = std::make_unique<QWidget>();
    bool ran = false;
    AfterTheFirstPaint(*window, [&] { ran = true; });
    window.reset();
    QTest::qWait(int(kFirstPaintWithin.count()) + 200);
    QVERIFY(!ran);
}

QTEST_MAIN(TestAfterFirstPaint)
#include "test_after_first_paint.moc"
