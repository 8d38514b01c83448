// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "path_kinds.h"

#include <sys/stat.h>

QString FileKindText(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFCHR:
        return QStringLiteral("un dispositivo a caratteri");
    case S_IFREG:
        return QStringLiteral("un file normale");
    case S_IFDIR:
        return QStringLiteral("una cartella");
    case S_IFIFO:
        return QStringLiteral("una FIFO");
    case S_IFSOCK:
        return QStringLiteral("un socket");
    case S_IFBLK:
        return QStringLiteral("un dispositivo a blocchi");
    default:
        return QStringLiteral("un file di tipo sconosciuto");
    }
}

std::optional<QString> NotADevicePath(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("un percorso vuoto");
    if (!text.startsWith(u'/'))
        return QStringLiteral("un percorso relativo");
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("un percorso con caratteri di controllo");
    // A lone surrogate has no UTF-8 form: the name the kernel got would not
    // be the one shown.
    if (!QStringView(text).isValidUtf16())
        return QStringLiteral("un percorso che non è testo Unicode valido");
    return std::nullopt;
}
