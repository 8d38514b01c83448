#include "line_fault.h"

namespace {

QString PortName(const LineFault &fault)
{
    return QStringLiteral("COM %1 (%2)").arg(fault.port).arg(fault.device);
}

QString EnvironmentName(int port)
{
    return QStringLiteral("BRENZOLO_COM%1").arg(port);
}

QString Reason(const LineFault &fault)
{
    const EngineError &e = fault.error;
    switch (e.cause) {
    case FaultCause::NoDevice:
        return QStringLiteral("il dispositivo non esiste. Per usare un altro dispositivo, "
                              "indicarlo con la variabile d'ambiente %1.")
            .arg(EnvironmentName(fault.port));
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
    case FaultCause::DeviceLost:
    case FaultCause::Other:
        break;
    }
    return e.reason.isEmpty() ? QStringLiteral("errore sconosciuto.") : e.reason + u'.';
}

} // namespace

const char *FaultCauseName(FaultCause cause)
{
    switch (cause) {
    case FaultCause::NoDevice:
        return "NoDevice";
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
    case FaultCause::DeviceLost:
        return "DeviceLost";
    case FaultCause::Other:
        return "Other";
    }
    // Only a value cast in from outside the enumerators reaches here.
    return "?";
}

QString LineFaultMessage(const LineFault &fault)
{
    const QString port = PortName(fault);
    const QString reason = Reason(fault);
    switch (fault.action) {
    case LineFault::Action::Open:
        return QStringLiteral("Impossibile aprire la porta %1: %2").arg(port, reason);
    case LineFault::Action::SetRts:
        return QStringLiteral("Impossibile comandare la linea RTS della porta %1: %2")
            .arg(port, reason);
    case LineFault::Action::SetDtr:
        return QStringLiteral("Impossibile comandare la linea DTR della porta %1: %2")
            .arg(port, reason);
    case LineFault::Action::Close:
        return QStringLiteral("Errore nel chiudere la porta %1: %2").arg(port, reason);
    case LineFault::Action::Lost:
        return QStringLiteral("La porta %1 non è più disponibile: %2").arg(port, reason);
    }
    return QStringLiteral("Errore sulla porta %1: %2").arg(port, reason);
}
