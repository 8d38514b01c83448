// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Start-up: from the bench's posix_spawn to the window shown.
#include "child.h"

#include "form1.h"
#include "program.h"
#include "stamp.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

namespace {

// Shown: the window has been exposed and the paint of that expose is done (the
// zero timer runs once the expose's event has been handled).
class ShownWatch : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !exposed_) {
            exposed_ = NowNs();
            QTimer::singleShot(0, this, [this] {
                std::printf("exposed %lld\nshown %lld\n", (long long)exposed_, (long long)NowNs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    std::int64_t exposed_ = 0;
};

} // namespace

// The program's own start (RunProgram, which is all window/main.cpp does),
// with no argument but the program's name, so the ports bound as the
// environment and the saved choices bind them, over the real engine, which
// opens nothing until START, and START never comes.
// --empty-window shows an empty window of the same size instead. The real
// program's peak memory is measured on the real program (main.cpp,
// RealProgramPeakRssKb).
int Startup(int argc, char *argv[], const ChildOptions &o)
{
    ShownWatch watch;
    if (o.emptyWindow) {
        QApplication app(argc, argv);
        std::printf("app %lld\n", (long long)NowNs());
        // The size form1.ui gives Form1.
        QWidget window;
        window.resize(562, 329);
        window.winId();
        window.windowHandle()->installEventFilter(&watch);
        window.show();
        std::printf("constructed %lld\n", (long long)NowNs());
        return QApplication::exec();
    }
    char *programArgv[] = {argv[0], nullptr};
    return RunProgram(1, programArgv,
                      {.applicationMade = [] { std::printf("app %lld\n", (long long)NowNs()); },
                       .windowMade =
                           [&watch](Form1 &form) {
                               std::printf("constructed %lld\n", (long long)NowNs());
                               form.winId();
                               form.windowHandle()->installEventFilter(&watch);
                           }});
}
