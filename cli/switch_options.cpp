// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "switch_options.h"

#include "line_settings.h"
#include "port_devices.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Turns the command line into a SwitchOptions whose action tells the caller what to do next. Help
// and version are looked at first, then the parse result, the positional argument, the settings
// and the port; the first fault found ends the reading, with its text ready to print. The action
// is set to Error ahead of the checks and becomes Run only once all have passed, so a return in
// between reports an error. The seconds are handed on without a check that they are a number.
const QString kDescription = QStringLiteral(
    "Tiene accesa la linea RTS di una porta seriale per SECONDI secondi, poi la spegne e chiude "
    "la porta: lo stesso interruttore a tempo della finestra di brenzolo, da uno script, da un "
    "terminale o da cron.\n\n"
    "COM 1 e COM 2 indicano, nell'ordine: il dispositivo della variabile d'ambiente "
    "BRENZOLO_COM1/BRENZOLO_COM2, quello scelto nella finestra di brenzolo, altrimenti "
    "/dev/ttyS0 e /dev/ttyS1.\n\n"
    "Stato di uscita:\n"
    "  0    la linea è rimasta accesa per il tempo chiesto\n"
    "  1    secondi rifiutati, o riga di comando errata\n"
    "  2    impossibile aprire o comandare la porta\n"
    "  3    il dispositivo è sparito durante il conteggio\n"
    "  128+N  fermato dal segnale N (SIGINT 130, SIGTERM 143, SIGHUP 129): RTS e DTR spenti "
    "e porta chiusa prima di uscire");

QString Error(const QString &error)
{
    // Both %1 take the program's name. The two-argument arg fills the text in one pass, so a "%1"
    // or "%2" that the user typed, quoted in the error, is left as it is.
    return QStringLiteral("%1: %2\nPer l'aiuto: %1 --help\n")
        .arg(QCoreApplication::applicationName(), error);
}

} // namespace

SwitchOptions ReadSwitchOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Mostra questo aiuto ed esce."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Mostra la versione ed esce."));
    // QCommandLineOption wants names without their leading dashes, hence mid(2); the error for an
    // empty value shows DeviceOption() whole.
    const QCommandLineOption port(
        DeviceOption().mid(2),
        QStringLiteral("La porta: 1 (COM 1, se non indicata), 2 (COM 2), oppure un dispositivo, "
                       "per esempio /dev/ttyUSB0."),
        QStringLiteral("PORTA"));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("Il formato della linea: velocità,parità,bit di dati,bit di stop "
                       "(predefinito 9600,n,8,1)."),
        QStringLiteral("FORMATO"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Nessuna uscita se tutto va bene."));
    for (const QCommandLineOption &option : {help, version, port, settings, quiet})
        parser.addOption(option);
    parser.addPositionalArgument(QStringLiteral("SECONDI"),
                                 QStringLiteral("Per quanti secondi tenere accesa la linea RTS "
                                                "(un numero intero)."));

    SwitchOptions options;
    // parse, unlike process, neither prints nor exits: it returns false on an unknown option or a
    // missing value. The options it did recognise can still be queried, so --help next to a
    // mistyped option gives the help.
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help)) {
        options.action = SwitchOptions::Action::Help;
        options.text = parser.helpText();
        return options;
    }
    if (parser.isSet(version)) {
        options.action = SwitchOptions::Action::Version;
        options.text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                     QCoreApplication::applicationVersion());
        return options;
    }
    options.action = SwitchOptions::Action::Error;
    // Negative seconds end here too: the dash makes "-5" an unknown option, not a positional
    // argument.
    if (!parsed) {
        options.text = Error(parser.errorText());
        return options;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        options.text = Error(QStringLiteral("mancano i SECONDI"));
        return options;
    }
    if (positional.size() > 1) {
        options.text = Error(QStringLiteral("argomento inatteso: %1").arg(positional[1]));
        return options;
    }
    if (parser.isSet(settings)) {
        // When the option is repeated the last value counts, and the earlier ones are not checked.
        options.settings = parser.values(settings).constLast();
        // Read here by the same reader as at the open, so that a mistyped
        // format is a usage error, reported before the port is touched.
        if (!ReadLineSettings(options.settings)) {
            options.text = Error(QStringLiteral("--settings: \"%1\" non è un formato della "
                                                "linea (per esempio 9600,n,8,1)")
                                     .arg(options.settings));
            return options;
        }
    }
    if (parser.isSet(port)) {
        const QString value = parser.values(port).constLast();
        if (value.isEmpty()) {
            options.text = Error(
                QStringLiteral("%1 vuota: nessuna porta e nessun dispositivo").arg(DeviceOption()));
            return options;
        }
        // Only the exact texts "1" and "2" are ports. Anything else, "3" or "01" included, is
        // taken as a device name, and port then keeps its default of 1.
        if (value == u"1" || value == u"2")
            options.port = value.toInt();
        else
            options.device = value;
    }
    options.seconds = positional.first();
    options.quiet = parser.isSet(quiet);
    options.action = SwitchOptions::Action::Run;
    return options;
}
