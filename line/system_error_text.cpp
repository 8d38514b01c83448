// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "system_error_text.h"

#include <cerrno>
#include <cstring>

namespace {

// What a serial device, a lock file or a settings file can answer.
const char *ItalianText(int error)
{
    // The texts are string literals, so the pointer stays good after the call and nobody frees it.
    switch (error) {
    case EPERM:
        return "operazione non permessa";
    case ENOENT:
        return "file o cartella inesistente";
    case EINTR:
        return "chiamata di sistema interrotta";
    case EIO:
        return "errore di input/output";
    case ENXIO:
        return "dispositivo o indirizzo inesistente";
    case EBADF:
        return "descrittore di file non valido";
    // EWOULDBLOCK is the same number on Linux and gets this text too; a case of its own would not
    // compile beside this one.
    case EAGAIN:
        return "risorsa temporaneamente non disponibile";
    case ENOMEM:
        return "memoria esaurita";
    case EACCES:
        return "permesso negato";
    case EFAULT:
        return "indirizzo non valido";
    case EBUSY:
        return "dispositivo o risorsa occupata";
    case EEXIST:
        return "il file esiste già";
    case ENODEV:
        return "dispositivo inesistente";
    case ENOTDIR:
        return "non è una cartella";
    case EISDIR:
        return "è una cartella";
    case EINVAL:
        return "argomento non valido";
    case ENFILE:
        return "troppi file aperti nel sistema";
    case EMFILE:
        return "troppi file aperti";
    case ENOTTY:
        return "il dispositivo non è un terminale";
    case ETXTBSY:
        return "file di testo occupato";
    case EFBIG:
        return "file troppo grande";
    case ENOSPC:
        return "spazio esaurito sul dispositivo";
    case EROFS:
        return "file system in sola lettura";
    case EPIPE:
        return "pipe interrotta";
    case EDEADLK:
        return "evitato un blocco reciproco delle risorse";
    case ENAMETOOLONG:
        return "nome del file troppo lungo";
    case ENOLCK:
        return "nessun blocco disponibile";
    case ENOSYS:
        return "funzione non implementata";
    case ELOOP:
        return "troppi livelli di collegamenti simbolici";
    case EOVERFLOW:
        return "valore troppo grande per il tipo di dato";
    case EPROTO:
        return "errore di protocollo";
    // ENOTSUP shares this value on Linux, so it is covered as well.
    case EOPNOTSUPP:
        return "operazione non supportata";
    case ETIMEDOUT:
        return "tempo scaduto";
    case EDQUOT:
        return "quota del disco superata";
    case ESHUTDOWN:
        return "il dispositivo è stato spento";
    // Null rather than some general text, so that SystemErrorText can still name the number.
    default:
        return nullptr;
    }
}

} // namespace

// Tries the wordings from the most telling to the least: the Italian text, the number with its
// symbol, the number alone.
QString SystemErrorText(int error)
{
    // The literals hold letters such as the "à" of "già", so they are decoded as UTF-8.
    if (const char *text = ItalianText(error))
        return QString::fromUtf8(text);
    // A glibc call that gives the symbol, which no locale translates, and null for a number it
    // does not know. ECONNREFUSED has no case above, so where it is 111 the text is "errore del
    // sistema 111 (ECONNREFUSED)".
    if (const char *symbol = ::strerrorname_np(error))
        return QStringLiteral("errore del sistema %1 (%2)").arg(error).arg(QLatin1String(symbol));
    return QStringLiteral("errore del sistema %1").arg(error);
}
