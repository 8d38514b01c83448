// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "command_line.h"

#include "port_devices.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <utility>
#include <vector>

CommandLine ReadCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Interruttore a tempo sulla linea RTS di una porta seriale.\n\n"
        "COM 1 e COM 2 indicano, nell'ordine: il dispositivo dato con --com1/--com2, quello "
        "della variabile d'ambiente BRENZOLO_COM1/BRENZOLO_COM2, quello scelto nella finestra "
        "(clic con il tasto destro su COM 1 o COM 2), altrimenti /dev/ttyS0 e /dev/ttyS1."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Mostra questo aiuto ed esce."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Mostra la versione ed esce."));
    parser.addOption(help);
    parser.addOption(version);
    std::vector<std::pair<int, QCommandLineOption>> ports;
    for (int port : {1, 2}) {
        ports.emplace_back(
            port, QCommandLineOption(PortOption(port).mid(2),
                                     QStringLiteral("Il dispositivo di COM %1, per esempio "
                                                    "/dev/ttyUSB0.")
                                         .arg(port),
                                     QStringLiteral("DISPOSITIVO")));
        parser.addOption(ports.back().second);
    }

    CommandLine line;
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::Help;
        line.text = parser.helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Version;
        line.text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                  QCoreApplication::applicationVersion());
        return line;
    }
    QString error;
    if (!parsed && !parser.unknownOptionNames().isEmpty())
        error = QStringLiteral("opzione sconosciuta: %1").arg(parser.unknownOptionNames().first());
    else if (!parsed)
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("argomento inatteso: %1").arg(parser.positionalArguments().first());
    if (!error.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.text = QStringLiteral("%1: %2\nPer l'aiuto: %1 --help\n")
                        .arg(QCoreApplication::applicationName(), error);
        return line;
    }
    for (const auto &[port, option] : ports)
        if (parser.isSet(option))
            line.devices.insert(port, parser.values(option).constLast());
    return line;
}
