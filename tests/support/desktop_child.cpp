// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The real window for the tests that reach it from outside, as a desktop and
// its assistive tools do (tests/desktop/): Form1 on whatever platform Qt is
// given, over the recording engine, a clock the test moves and the ports of
// FakeDevicesRig, chosen as the user chooses them in the window, so that the
// device menu offers its choices, with two adapters in it. It says "ready" once
// the window is shown, then answers one command a line on standard input,
// each answer ending with a line ".":
//
//   advance S    the clock moves on S seconds, and a tick aimed at a reading
//                now past comes at once, as with a real clock
//   events       what the engine was asked since the last "events"
//   binding N    the device COM N means now
//   active       whether the window is the active one
//   clipped      the controls whose text does not fit in them
#include "event_log.h"
#include "fake_clock.h"
#include "fake_engine.h"
#include "form1.h"
#include "rig.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QList<SerialDeviceInfo> Adapters()
{
    return {{QStringLiteral("/dev/ttyUSB0"),
             QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
             QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"), QStringLiteral("A50285BI")},
            {QStringLiteral("/dev/ttyACM0"), QString(), QStringLiteral("Arduino Uno"),
             QStringLiteral("Arduino"), QStringLiteral("85734323")}};
}

// As each control's own font measures its text on this screen: a label needs
// its size hint, a radio button its indicator, the space after it and its
// text, a push button its text and the style's margins on either side. (A
// radio button's size hint is as tall as its indicator, a pixel more than
// the design gives it, though its text fits.)
QStringList Clipped(const QWidget &form)
{
    QStringList clipped;
    for (const QWidget *control : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        QSize needed;
        if (const auto *label = qobject_cast<const QLabel *>(control)) {
            needed = label->sizeHint();
        } else if (const auto *radio = qobject_cast<const QRadioButton *>(control)) {
            const QStyle *style = radio->style();
            needed =
                QSize(style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) +
                          style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio) +
                          radio->fontMetrics().horizontalAdvance(radio->text()),
                      radio->fontMetrics().height());
        } else if (const auto *button = qobject_cast<const QPushButton *>(control)) {
            const int margin =
                button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            needed = QSize(button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin,
                           button->fontMetrics().height());
        } else {
            continue;
        }
        if (needed.width() > control->width() || needed.height() > control->height())
            clipped.append(QStringLiteral("%1 %2x%3 in %4x%5")
                               .arg(control->objectName())
                               .arg(needed.width())
                               .arg(needed.height())
                               .arg(control->width())
                               .arg(control->height()));
    }
    return clipped;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brenzolo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("brenzolo"));
    QApplication::setCursorFlashTime(0);

    EventLog log;
    FakeEngine engine(log);
    FakeClock clock;
    FakeDevicesRig ports([](const QString &) { return std::optional<QString>(); });
    ports.choices.saved = {{1, QStringLiteral("/dev/fake1")}, {2, QStringLiteral("/dev/fake2")}};
    ports.found = Adapters();
    Form1 form(engine, clock, ports.devices);
    auto *timer1 = form.findChild<QTimer *>(QStringLiteral("Timer1"));

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QString pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &form, [&] {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // The test has gone: so does the window.
            commands.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending += QString::fromUtf8(chunk, got);
        while (pending.contains(u'\n')) {
            const qsizetype end = pending.indexOf(u'\n');
            const QStringList words = pending.left(end).split(u' ', Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            const QString verb = words.value(0);
            if (verb == u"advance") {
                clock.Advance(words.value(1).toDouble());
                if (timer1->isActive())
                    timer1->start(0);
            } else if (verb == u"events") {
                for (const QString &event : log.Take())
                    Say(event);
            } else if (verb == u"binding") {
                Say(ports.devices.Binding(words.value(1).toInt()).device);
            } else if (verb == u"clipped") {
                for (const QString &control : Clipped(form))
                    Say(control);
            } else if (verb == u"active") {
                Say(form.isActiveWindow() ? QStringLiteral("yes") : QStringLiteral("no"));
            }
            Say(QStringLiteral("."));
        }
    });

    form.show();
    QTimer::singleShot(0, &form, [] { Say(QStringLiteral("ready")); });
    return QApplication::exec();
}
