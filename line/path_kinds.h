// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// What a path is, in the words a message uses: the kind of file found at it,
// and whether a text can be a device's path at all. Both the saved choices and
// the ports' devices ask, so it belongs to neither.
#pragma once

#include <QString>
#include <optional>

// The word for a kind of file (st_mode): "una cartella", "una FIFO" ...
QString FileKindText(unsigned mode);

// Why a text can be no device's path, before anything is asked of the file
// system: "un percorso vuoto", "un percorso relativo", "un percorso con
// caratteri di controllo"; nothing when it may be one. A NUL would cut the
// path short where the kernel reads it, so that another file than the one
// named were opened and locked.
std::optional<QString> NotADevicePath(const QString &text);
