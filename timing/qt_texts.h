// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Qt's own texts in Italian, for both front ends: the program is Italian
// whatever the desktop's language, and so are the words Qt writes for it (a
// line edit's menu, the standard buttons, the command line's usage line and
// its errors). They come from Qt's Italian catalogue, qtbase_it.qm
// (qt6-translations-l10n); without it they stay English.
#pragma once

#include <QCoreApplication>

// Installs the catalogue in the application object, which must exist: Qt
// translates through it, and there is none to translate through before.
void InstallItalianQtTexts();

// Has Qt's usage line ("Utilizzo: brenzolo [opzioni]") call the program by
// its name rather than by the path it was started by. Before the application
// object is made, which reads argv[0].
void NameTheProgram(char *argv[], const char *name);

// The window reads its command line before its application object can exist
// (QApplication aborts where there is no display): meanwhile Qt's texts are
// translated through an application object of their own, which goes with
// this one.
class CommandLineTexts {
public:
    CommandLineTexts(int &argc, char *argv[]);
    CommandLineTexts(const CommandLineTexts &) = delete;
    CommandLineTexts &operator=(const CommandLineTexts &) = delete;

private:
    QCoreApplication application_;
};
