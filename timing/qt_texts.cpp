// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "qt_texts.h"

#include <QLibraryInfo>
#include <QTranslator>

void InstallItalianQtTexts()
{
    // A child of the application, so that it goes with it.
    auto *catalogue = new QTranslator(QCoreApplication::instance());
    if (catalogue->load(QStringLiteral("qtbase_it"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(catalogue);
}

void NameTheProgram(char *argv[], const char *name)
{
    // Qt reads argv[0] and never writes it.
    argv[0] = const_cast<char *>(name);
}

CommandLineTexts::CommandLineTexts(int &argc, char *argv[]) : application_(argc, argv)
{
    InstallItalianQtTexts();
}
