// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The settings file's reader over any bytes: it refuses exactly the files an
// oracle written again from the rules refuses (not text, not UTF-8, not the
// format, the ports under another case), and on any other file a choice saved
// or forgotten reads back as such, leaves every other line as it was, and
// leaves the other port's reading alone.
#include "settings_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// A UTF-8 reader of the target's own: shortest forms only, no surrogates,
// nothing past U+10FFFF.
bool ValidUtf8(const QByteArray &bytes)
{
    // The loop head has no step: an ASCII byte moves i by one, a longer sequence by more + 1 once
    // it is checked whole.
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            // C0 and C1 are left out because they could only begin an overlong form of an ASCII
            // character. C3 A0 gives 3, then 3 << 6 | 0x20 = 0xE0.
            more = 1, code = lead & 0x1f, least = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2, code = lead & 0x0f, least = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte stands at i + more, so a sequence cut short by the end of the
        // file is refused before it is read.
        if (i + more >= bytes.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // The lead byte alone does not settle these: E0 80 80 decodes to 0, below its least 0x800;
        // F4 90 80 80 to 0x110000; ED A0 80 to the surrogate 0xD800.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

// Only spaces and tabs go, so a carriage return inside a line still counts as content. A text of
// blanks alone comes back empty, as the second loop stops where the first one ended.
QByteArray Blanksless(const QByteArray &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.mid(from, to - from);
}

struct OracleLine {
    QByteArray text; // without its end
    int port = 0;    // the port whose line it is, 1 or 2; 0 for any other
    bool portsGroup = false;
};

struct Oracle {
    bool broken = false;
    bool hasPorts = false;
    QList<OracleLine> lines;
};

// Each line is classed by its first character that is not blank, while inPorts carries the group
// from its header to the lines below. At the first broken line the reading stops, so the lines of
// a broken result are incomplete.
Oracle Rules(const QByteArray &content)
{
    Oracle oracle;
    // NUL needs its own test, being valid UTF-8.
    if (content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff") ||
        content.contains('\0') || !ValidUtf8(content)) {
        oracle.broken = true;
        return oracle;
    }
    QByteArray body = content.startsWith("\xef\xbb\xbf") ? content.mid(3) : content;
    QList<QByteArray> texts = body.split('\n');
    // split leaves an empty piece after a final newline; without it "a" and "a\n" are both one
    // line, and an empty file has none.
    if (!texts.isEmpty() && texts.last().isEmpty())
        texts.removeLast();
    bool inPorts = false;
    for (QByteArray text : texts) {
        if (text.endsWith('\r'))
            text.chop(1);
        // The line keeps its own blanks, since it is compared later byte for byte; bare serves
        // only to class it.
        OracleLine line{text};
        const QByteArray bare = Blanksless(text);
        const bool comment = bare.startsWith(';') || bare.startsWith('#');
        if (bare.isEmpty() || comment) {
            oracle.lines.append(line);
            continue;
        }
        if (bare.startsWith('[')) {
            const qsizetype close = bare.indexOf(']');
            if (close < 0) {
                oracle.broken = true;
                return oracle;
            }
            const QByteArray after = Blanksless(bare.mid(close + 1));
            if (!after.isEmpty() && !after.startsWith(';') && !after.startsWith('#')) {
                oracle.broken = true;
                return oracle;
            }
            const QByteArray name = Blanksless(bare.mid(1, close - 1));
            // The group's name must match in case, where a key need not: "[Ports]" breaks the
            // file, "COM1" is port 1. A later header of another name ends the group, but hasPorts
            // stays set.
            inPorts = name == "ports";
            if (!inPorts && name.toLower() == "ports") {
                oracle.broken = true;
                return oracle;
            }
            line.portsGroup = inPorts;
            oracle.hasPorts = oracle.hasPorts || inPorts;
            oracle.lines.append(line);
            continue;
        }
        const qsizetype equals = bare.indexOf('=');
        if (equals < 0) {
            oracle.broken = true;
            return oracle;
        }
        const QByteArray key = Blanksless(bare.left(equals)).toLower();
        if (inPorts && (key == "com1" || key == "com2"))
            line.port = key[3] - '0';
        oracle.lines.append(line);
    }
    return oracle;
}

[[noreturn]] void Fail(const char *what, const QByteArray &content, int port)
{
    std::fprintf(stderr, "\n*** %s (COM %d)\n    file: %lld bytes:", what, port,
                 static_cast<long long>(content.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(content.size(), 80); ++i)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(content[i]));
    std::fprintf(stderr, content.size() > 80 ? " ...\n" : "\n");
    std::abort();
}

// Drops every line of the port, repeated ones too, so the comparison does not depend on where its
// line stands or how many there were.
QList<QByteArray> OtherLines(const Oracle &oracle, int port)
{
    QList<QByteArray> kept;
    for (const OracleLine &line : oracle.lines)
        if (line.port != port)
            kept.append(line.text);
    return kept;
}

bool Same(const PortSetting &a, const PortSetting &b)
{
    return a.device == b.device && a.fault == b.fault;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(kMostSettingsBytes))
        return 0;
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const SettingsText text(content);
    const Oracle rules = Rules(content);
    if (text.broken().has_value() != rules.broken)
        Fail(rules.broken ? "read a file the rules refuse" : "refused a file the rules read",
             content, 0);
    if (rules.broken)
        return 0;

    // The second name holds what a plain value could lose or confuse: a non-ASCII letter, quotes,
    // a comma, the comment and key signs, a backslash and a trailing blank.
    const QString devices[] = {QStringLiteral("/dev/ttyUSB1"),
                               QStringLiteral("/dev/by-id/Città \"x\" a,b;c=d\\e ")};
    for (int port = 1; port <= 2; ++port) {
        const int other = 3 - port;
        for (const QString &device : devices) {
            const QByteArray saved = text.With(port, device);
            const SettingsText again(saved);
            if (again.broken())
                Fail("a saved file does not read", content, port);
            if (again.Port(port).device != device)
                Fail("a saved choice does not read back", content, port);
            if (rules.hasPorts && !Same(again.Port(other), text.Port(other)))
                Fail("a choice changed the other port's reading", content, port);

            const Oracle after = Rules(saved);
            QList<QByteArray> expected = OtherLines(rules, port);
            // A file with no ports group gains one at its end, set off by an empty line unless the
            // last line is blank already: "x=1" becomes "x=1", "", "[ports]", and an empty file
            // "[ports]" alone.
            if (!rules.hasPorts) {
                if (!expected.isEmpty() && !Blanksless(expected.last()).isEmpty())
                    expected.append(QByteArray());
                expected.append("[ports]");
            }
            if (OtherLines(after, port) != expected)
                Fail("a choice changed another line", content, port);
        }
        const SettingsText forgotten(text.With(port, std::nullopt));
        // A default PortSetting stands for no choice, so a fault left on the port fails here as a
        // device would.
        if (forgotten.broken() || !Same(forgotten.Port(port), {}))
            Fail("a forgotten choice does not read as none", content, port);
        if (rules.hasPorts && !Same(forgotten.Port(other), text.Port(other)))
            Fail("forgetting changed the other port's reading", content, port);
    }
    return 0;
}
