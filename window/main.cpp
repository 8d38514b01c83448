#include "clock.h"
#include "form1.h"
#include "qt_serial_engine.h"
#include "quit_on_signals.h"

#include <QApplication>
#include <csignal>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brenzolo"));
    QApplication::setApplicationVersion(QStringLiteral(BRENZOLO_VERSION));
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});

    // Declared in this order so that the window, and the serial control in
    // it, go before the engine it drives.
    QtSerialEngine engine;
    const SteadyClock clock;
    Form1 form(engine, clock);
    form.show();
    return QApplication::exec();
}
