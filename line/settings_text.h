// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The settings file's text, read and changed line by line. The file is in the
// INI format QSettings wrote for the program before (a [ports] group, keys
// com1 and com2, values escaped as QSettings escapes them), and is read the
// same; but a change keeps every line it does not touch, where QSettings wrote
// the whole file anew and dropped the user's comments. Whatever cannot be read
// for sure is refused, never taken for no choice: a wrong reading would switch
// the PC's own port instead of the adapter the user chose.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The most bytes a settings file may hold; a larger one is not read at all. A
// real one holds a few hundred bytes, and two device paths of PATH_MAX (4096
// bytes) each, with every character escaped, under 17 KiB: 64 KiB leaves room
// for a page of comments, while a file at the limit is still read and parsed
// far faster than the window's tooltips and START, which read it every time,
// could show; a file of any size would be read whole each time.
inline constexpr qsizetype kMostSettingsBytes = 64 * 1024;

// What the text says of one port. Why the choice cannot be known is worded
// to follow "il file delle impostazioni …": "non ha il gruppo [ports]".
struct PortSetting {
    std::optional<QString> device;
    std::optional<QString> fault; // set only when device is not
};

class SettingsText {
public:
    // An absent file's: no line at all, and no fault.
    SettingsText() = default;
    // The file's bytes, read whole.
    explicit SettingsText(const QByteArray &content);

    // Why the text can tell nothing and must not be written over, as the
    // user's own text in it would be lost: it is not UTF-8 text, not in the
    // format, or holds its ports under another group's name.
    const std::optional<QString> &broken() const { return broken_; }

    // A port's device, nothing where the file holds no choice for it: an
    // absent file, or a [ports] group without the port's line (as the program
    // leaves the file when a choice is forgotten). A file with no [ports]
    // group at all, an empty file too, is what a crash or a hand left, never
    // the program, and tells nothing.
    PortSetting Port(int port) const;

    // The text with the port's line set to device (a path NotADevicePath
    // takes), or gone; every other line as it was, and a [ports] group
    // wherever there was none. Only for a text that is not broken.
    QByteArray With(int port, const std::optional<QString> &device) const;

private:
    struct Line {
        enum class Kind { Other, Group, Entry };
        Kind kind = Kind::Other;
        QByteArray text; // as in the file, with neither '\r' nor '\n'
        bool cr = false; // it ended in "\r\n"
        QByteArray name; // a group's name, or an entry's key
        QByteArray value;
        bool inPorts = false; // an entry of a [ports] group
    };

    QList<qsizetype> PortLines(int port) const;

    QByteArray bom_;
    QList<Line> lines_;
    bool absent_ = true;
    bool empty_ = false;
    bool hasPorts_ = false;
    bool crlf_ = false;
    std::optional<QString> broken_;
};
