#include "clock.h"
#include "form1.h"
#include "qt_serial_engine.h"
#include "quit_on_signals.h"
#include "short_slice.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <csignal>

namespace {

// The copy built into the program, for when it runs from the build tree and
// the icon theme has no brenzolo.
QIcon BuiltInIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("brenzolo.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts, so that every one of them has it.
    AskForAShortSlice();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brenzolo"));
    QApplication::setApplicationVersion(QStringLiteral(BRENZOLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("brenzolo"));
    // A steady caret: a blinking one wakes the program twice a second while
    // nothing is timed, and repaints the whole box at every blink, which with
    // a long text in it delays the ticks of a run.
    QApplication::setCursorFlashTime(0);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("brenzolo"), BuiltInIcon()));
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});

    // Declared in this order so that the window, and the serial control in
    // it, go before the engine it drives.
    QtSerialEngine engine;
    const SteadyClock clock;
    Form1 form(engine, clock);
    form.show();
    return QApplication::exec();
}
