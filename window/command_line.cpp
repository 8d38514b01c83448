// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "command_line.h"

#include "port_devices.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The options Qt's application classes take out of the command line for
// themselves, with whether each takes a value. The command line is read
// before the application exists, so they are taken out here the same way.
struct QtOption {
    // Written without dashes, as it is compared once they are stripped.
    const char16_t *name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {u"platform", true},        {u"platformpluginpath", true},
    {u"platformtheme", true},   {u"plugin", true},
    {u"qwindowgeometry", true}, {u"qwindowicon", true},
    {u"qwindowtitle", true},    {u"geometry", true},
    {u"title", true},           {u"icon", true},
    {u"display", true},         {u"name", true},
    {u"session", true},         {u"style", true},
    {u"stylesheet", true},      {u"reverse", false},
    {u"widgetcount", false},    {u"nograb", false},
    {u"dograb", false},         {u"sync", false},
    {u"testability", false},    {u"qmljsdebugger", true},
};

// Returns the arguments in their order less Qt's options and their values, so that the parser does
// not report those as unknown.
QStringList WithoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // The first argument is the program's name, which the parser expects there whatever it
        // begins with.
        if (i == 0 || argument == u"--" || !argument.startsWith(u'-')) {
            kept.append(argument);
            continue;
        }
        // Qt takes -name and --name alike, and -name=value for a value.
        const QString bare = argument.mid(argument.startsWith(u"--") ? 2 : 1);
        // For "--style=fusion" bare is "style=fusion" and name "style"; without an equals sign
        // name is the whole of bare.
        const QString name = bare.section(u'=', 0, 0);
        const auto *qt = std::find_if(std::begin(kQtOptions), std::end(kQtOptions),
                                      [&](const QtOption &option) { return name == option.name; });
        if (qt == std::end(kQtOptions)) {
            kept.append(argument);
            continue;
        }
        // "-style fusion" loses both arguments, "-style=fusion" is complete in one. With the value
        // missing at the end, the step only takes i past the size and the loop ends.
        if (qt->takesValue && !bare.contains(u'='))
            ++i;
    }
    return kept;
}

// QCommandLineParser's own words for a missing value are English; the option
// that lacks one is the last argument, as no other can lack it.
QString MissingValue(const QStringList &arguments)
{
    // The size check keeps the program's name from being taken for the option. For "brenzolo
    // --com1" the text ends in "dopo --com1".
    const QString last = arguments.size() > 1 ? arguments.constLast() : QString();
    return QStringLiteral("manca il DISPOSITIVO dopo %1").arg(last);
}

} // namespace

// Neither prints nor exits: the caller gets an action with its text, or the devices asked for.
// Help comes before version, and both before errors.
CommandLine ReadCommandLine(const QStringList &given)
{
    const QStringList arguments = WithoutQtOptions(given);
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
    // Each option is kept beside its port number, as the same object is needed again after parsing
    // to look up its value.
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
    // The result is held back rather than acted on at once, so that "--help --foo" still shows the
    // help instead of complaining about foo.
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::Help;
        // The usage line in this text takes the program's name from the application object's
        // arguments, so one must exist by now.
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
    // An unknown option and a missing value both make the parse fail. The unknown names are looked
    // at first, and what is left is put down to a missing value. Stray positional arguments do not
    // fail the parse and need a test of their own.
    if (!parsed && !parser.unknownOptionNames().isEmpty())
        error = QStringLiteral("opzione sconosciuta: %1").arg(parser.unknownOptionNames().first());
    else if (!parsed)
        error = MissingValue(arguments);
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("argomento inatteso: %1").arg(parser.positionalArguments().first());
    if (!error.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.text = QStringLiteral("%1: %2\nPer l'aiuto: %1 --help\n")
                        .arg(QCoreApplication::applicationName(), error);
        return line;
    }
    // A port that was not given gets no entry, which tells it apart from one that was. When an
    // option is repeated the last value wins: "--com1 /dev/ttyUSB0 --com1 /dev/ttyUSB1" gives
    // /dev/ttyUSB1 for port 1. constLast needs a non-empty list, which isSet ensures for an option
    // that takes a value.
    for (const auto &[port, option] : ports)
        if (parser.isSet(option))
            line.devices.insert(port, parser.values(option).constLast());
    return line;
}
