// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "line_fault.h"

namespace {

// Builds the port's name for a message by handing the fault's fields to PortText as a PortBinding.
// The third member stays empty because PortText reads only device, source and resolved.
QString PortName(const LineFault &fault)
{
    return PortText(fault.port, {fault.device, fault.source, {}, fault.resolved});
}

// Where the user picks the device of a port by hand.
QString ChooseInWindow(const LineFault &fault)
{
    // Both texts are the tail of a sentence, lower case and closed by a full stop, because callers
    // put words such as "Per sceglierne un altro, " or "oppure " in front. Keep that shape when
    // rewording either.
    if (fault.frontEnd == FrontEnd::Command)
        return QStringLiteral("indicare il dispositivo con l'opzione %1, o sceglierlo nella "
                              "finestra di brenzolo (clic con il tasto destro su COM %2).")
            .arg(DeviceOption())
            .arg(fault.port);
    return QStringLiteral("fare clic con il tasto destro su COM %1.").arg(fault.port);
}

// How to bind the port to another device, where it is bound now.
QString ChooseAnother(const LineFault &fault)
{
    // The hint follows the source, since a choice is changed where it was made. Option and
    // Environment name the setting of this very port, while Direct names the device option, which
    // takes no port number.
    switch (fault.source) {
    case BindingSource::Option:
        return QStringLiteral("Per sceglierne un altro, cambiare l'opzione %1.")
            .arg(PortOption(fault.port));
    case BindingSource::Environment:
        return QStringLiteral("Per sceglierne un altro, cambiare la variabile d'ambiente %1.")
            .arg(PortVariable(fault.port));
    case BindingSource::Direct:
        return QStringLiteral("Per sceglierne un altro, cambiare l'opzione %1.")
            .arg(DeviceOption());
    case BindingSource::Saved:
    case BindingSource::Default:
        break;
    }
    // Saved and default bindings end here, as the user changes both by picking a device.
    return QStringLiteral("Per sceglierne un altro, ") + ChooseInWindow(fault);
}

// Adds the list of devices after a text that is already a full sentence, hence the leading space.
// With nothing found the text comes back unchanged, so no empty list is shown.
QString WithFound(const LineFault &fault, const QString &text)
{
    if (fault.found.isEmpty())
        return text;
    return text + QStringLiteral(" Dispositivi trovati: %1.").arg(fault.found.join(u", "));
}

// Gives the half of the message that LineFaultMessage puts after its colon, so each text starts in
// lower case and ends with a full stop. Several causes have fixed wording and drop the OS's own
// words in e.reason.
QString Reason(const LineFault &fault)
{
    const EngineError &e = fault.error;
    switch (e.cause) {
    case FaultCause::NoDevice:
        return WithFound(fault,
                         QStringLiteral("il dispositivo non esiste. ") + ChooseAnother(fault));
    case FaultCause::NoHardware:
        return WithFound(fault, QStringLiteral("il dispositivo non risponde: non c'è una porta "
                                               "seriale collegata (%1). ")
                                        .arg(e.reason) +
                                    ChooseAnother(fault));
    // The reason must be a noun phrase to fit after "ma": "una cartella" gives "non è un
    // dispositivo seriale, ma una cartella."
    case FaultCause::NotADevice:
        return QStringLiteral("non è un dispositivo seriale, ma %1.").arg(e.reason);
    case FaultCause::EmptyDevice:
        // Any source other than Option gets the variable's wording below, so this cause must be
        // raised only for a binding made by an option or an environment variable.
        if (fault.source == BindingSource::Option)
            return QStringLiteral("l'opzione %1 è vuota e non indica nessun dispositivo.")
                .arg(PortOption(fault.port));
        return QStringLiteral("la variabile d'ambiente %1 è vuota e non indica nessun "
                              "dispositivo.")
            .arg(PortVariable(fault.port));
    case FaultCause::PermissionDenied:
        return QStringLiteral("permesso negato. L'utente deve far parte del gruppo dialout "
                              "(sudo adduser $USER dialout, poi rientrare nella sessione).");
    case FaultCause::InUse:
        return QStringLiteral("la porta è già in uso da un altro programma.");
    case FaultCause::NoModemLines:
        return QStringLiteral("il dispositivo non ha la linea RTS da comandare.");
    case FaultCause::BadSettings:
        return QStringLiteral("il formato della linea \"%1\" non è valido.").arg(e.reason);
    case FaultCause::BadPort:
        return QStringLiteral("nessun dispositivo corrisponde a questa porta.");
    case FaultCause::SettingsFile:
        // After a failed save the reason already tells the whole story, and the choice holds for
        // the session, so it only needs its full stop. In other actions the saved choice is
        // unknown, and the user is told how to get past that.
        if (fault.action == LineFault::Action::Save)
            return e.reason + u'.';
        return e.reason +
               QStringLiteral(", e quale dispositivo sia stato scelto non si può sapere. "
                              "Correggere il file, oppure ") +
               ChooseInWindow(fault);
    case FaultCause::SystemConsole:
        return QStringLiteral("è la console del sistema o il terminale del programma, e "
                              "brenzolo non ne comanda le linee.");
    case FaultCause::NotATerminal:
        return QStringLiteral("il dispositivo non è una porta seriale, e brenzolo non lo apre: "
                              "aprire un dispositivo di altro tipo può già comandarlo. ") +
               ChooseAnother(fault);
    // These two have no wording of their own and go on to the OS's reason below. With no default
    // label, a compiler that checks enum switches can point out a new cause left unhandled.
    case FaultCause::DeviceLost:
    case FaultCause::Other:
        break;
    }
    // An empty reason would leave the message ending in a bare full stop after the colon.
    const QString said = e.reason.isEmpty() ? QStringLiteral("errore sconosciuto") : e.reason;
    // A port that does not open for a reason of its own is one to mend or
    // replace; the other steps meet a port already open, and the run has
    // already been ended for them.
    if (fault.action == LineFault::Action::Open && e.cause == FaultCause::Other)
        return said + QStringLiteral(". ") + ChooseAnother(fault);
    return said + u'.';
}

} // namespace

// Appends the resolved file first, so that a device named outright shows it too, and only then
// decides whether a COM number goes in front.
QString PortText(int port, const PortBinding &binding)
{
    QString device = binding.device;
    // The resolved path is added only where it differs, so a device that is no link is not named
    // twice.
    if (!binding.resolved.isEmpty() && binding.resolved != binding.device)
        device += QStringLiteral(", cioè ") + binding.resolved;
    // A device named outright stands for no port number.
    if (binding.source == BindingSource::Direct)
        return device;
    // Without a device the number stands alone, rather than being followed by empty brackets.
    if (device.isEmpty())
        return QStringLiteral("COM %1").arg(port);
    // The device goes in last: a path that holds a percent sign and a digit is then never searched
    // for markers.
    return QStringLiteral("COM %1 (%2)").arg(port).arg(device);
}

// The names are string literals, so the pointer stays valid for the whole run and the caller frees
// nothing.
const char *FaultCauseName(FaultCause cause)
{
    switch (cause) {
    case FaultCause::NoDevice:
        return "NoDevice";
    case FaultCause::NoHardware:
        return "NoHardware";
    case FaultCause::NotADevice:
        return "NotADevice";
    case FaultCause::EmptyDevice:
        return "EmptyDevice";
    case FaultCause::PermissionDenied:
        return "PermissionDenied";
    case FaultCause::InUse:
        return "InUse";
    case FaultCause::NoModemLines:
        return "NoModemLines";
    case FaultCause::BadSettings:
        return "BadSettings";
    case FaultCause::BadPort:
        return "BadPort";
    case FaultCause::SettingsFile:
        return "SettingsFile";
    case FaultCause::SystemConsole:
        return "SystemConsole";
    case FaultCause::NotATerminal:
        return "NotATerminal";
    case FaultCause::DeviceLost:
        return "DeviceLost";
    case FaultCause::Other:
        return "Other";
    }
    // Only a value cast in from outside the enumerators reaches here.
    return "?";
}

// Joins what was being done, the port and the reason into one sentence. The action picks the
// opening and Reason picks the rest, though Reason also looks at the action for some causes.
QString LineFaultMessage(const LineFault &fault)
{
    const QString port = PortName(fault);
    const QString reason = Reason(fault);
    switch (fault.action) {
    case LineFault::Action::Open:
        // Both values go in with a single arg call, which fills the markers in one pass; with
        // chained calls, a "%2" inside a device path would be taken for the reason's place.
        return QStringLiteral("Impossibile aprire la porta %1: %2").arg(port, reason);
    case LineFault::Action::SetRts:
        return QStringLiteral("Impossibile comandare la linea RTS della porta %1: %2")
            .arg(port, reason);
    case LineFault::Action::SetDtr:
        return QStringLiteral("Impossibile comandare la linea DTR della porta %1: %2")
            .arg(port, reason);
    case LineFault::Action::Close:
        return QStringLiteral("Errore nel chiudere la porta %1: %2").arg(port, reason);
    // Choosing pairs a device with a port, so the two are named apart instead of through PortName.
    // Device "/tmp", port 2 and a NotADevice reason of "una cartella" give "Impossibile usare /tmp
    // per COM 2: non è un dispositivo seriale, ma una cartella."
    case LineFault::Action::Choose:
        return QStringLiteral("Impossibile usare %1 per COM %2: %3")
            .arg(fault.device, QString::number(fault.port), reason);
    case LineFault::Action::Save:
        return QStringLiteral("La scelta di %1 per COM %2 vale solo fino alla chiusura del "
                              "programma: %3")
            .arg(fault.device, QString::number(fault.port), reason);
    case LineFault::Action::Lost:
        return QStringLiteral("La porta %1 non è più disponibile: %2").arg(port, reason);
    }
    // Every action returns above, so only a value cast in from outside the enumerators gets this
    // general wording.
    return QStringLiteral("Errore sulla porta %1: %2").arg(port, reason);
}
