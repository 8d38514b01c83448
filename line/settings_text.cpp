// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "settings_text.h"

#include "path_kinds.h"

#include <QStringDecoder>

namespace {

// Cuts INI text into lines once, in the constructor, and answers from that list: Port looks for a
// port's entry and decodes its value, With copies the list, changes the one entry and joins the
// lines into bytes again. Both find the entry through PortLines, so they agree on which lines are
// the port's. A fault met while parsing stops it and stays in broken_, with lines_ holding at most
// the lines before it, so broken() has to be asked before With. Unescaped and Escaped are the two
// directions of a value and have to change together.
const QByteArray kPortsGroup = QByteArrayLiteral("ports");

// The one spelling Port accepts and With writes, in lower case: port 1 gives com1.
QByteArray Key(int port)
{
    return "com" + QByteArray::number(port);
}

// The blanks QSettings skips around a line, a key and a value.
bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// The two ends close in on each other, so a text of blanks alone gives an empty one. A '\r' is no
// blank here, which is why the constructor takes it off a line before trimming.
QByteArray Trimmed(QByteArray text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && Blank(text[from]))
        ++from;
    while (to > from && Blank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

bool Comment(const QByteArray &text)
{
    // QSettings took only ';', and refused a '#' line as not in the format;
    // hand-written files have them, and no choice can hide in one.
    return text.startsWith(';') || text.startsWith('#');
}

// The index counts from 0 and the message from 1: index 0 is named riga 1.
QString NotTheFormat(qsizetype line)
{
    return QStringLiteral("non è scritto nel formato delle impostazioni (riga %1)").arg(line + 1);
}

int DigitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // A digit too high for the base counts as none, as '9' or 'a' in base 8; a character that is
    // no digit comes through as -1.
    return value < base ? value : -1;
}

// None of these is an octal digit or 'x', so Unescaped can ask here first and try a number after.
std::optional<char16_t> NamedEscape(char c)
{
    switch (c) {
    case 'a':
        return u'\a';
    case 'b':
        return u'\b';
    case 'f':
        return u'\f';
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    case 'v':
        return u'\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return char16_t(c);
    default:
        return std::nullopt;
    }
}

// A value as QSettings reads a string from its INI text: blanks around it
// dropped unless quoted, C escapes, "\x" and octal numbers, ';' outside
// quotes beginning a comment, "@String(…)" for a string QSettings wrote so.
// Where QSettings would guess (an unknown escape, a quote left open, a number
// too large for a character) or read no string (a list, another type), there
// is no value.
std::optional<QString> Unescaped(const QByteArray &value)
{
    QString text;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < value.size() && Blank(value[i]))
            ++i;
    };
    skipBlanks();
    bool quoted = false;
    bool anyQuote = false;
    qsizetype ownBlanks = 0; // blanks before this, escaped or quoted, are the value's
    while (i < value.size()) {
        const char c = value[i];
        if (c == '\\') {
            if (++i == value.size())
                return std::nullopt;
            const char escape = value[i++];
            if (const auto named = NamedEscape(escape)) {
                text += QChar(*named);
            } else if (escape == 'x' || DigitValue(escape, 8) >= 0) {
                // An octal number has no marker: its first digit was already taken as the escape,
                // so the index steps back to count it. \x41 and \101 both give 65, an 'A'.
                const int base = escape == 'x' ? 16 : 8;
                if (base == 8)
                    --i;
                const qsizetype from = i;
                char32_t code = 0;
                for (; i < value.size(); ++i) {
                    const int digit = DigitValue(value[i], base);
                    if (digit < 0)
                        break;
                    code = code * base + char32_t(digit);
                    // Checked at each digit, so code cannot overflow however many follow, and what
                    // passes fits one UTF-16 unit: \xffff is taken, \x10000 is not.
                    if (code > 0xffff)
                        return std::nullopt;
                }
                // Only an 'x' with no hexadecimal digit after it ends here; an octal number has at
                // least the digit that led to it.
                if (i == from)
                    return std::nullopt;
                text += QChar(char16_t(code));
            } else {
                return std::nullopt;
            }
            ownBlanks = text.size();
        } else if (c == '"') {
            quoted = !quoted;
            anyQuote = true;
            ++i;
            // Blanks after a closing quote are dropped now, because the trimming at the end is
            // left out once there was a quote.
            if (!quoted)
                skipBlanks();
            ownBlanks = text.size();
        } else if (!quoted && c == ',') {
            return std::nullopt;
        } else if (!quoted && c == ';') {
            break;
        } else {
            // The run takes its first character unlooked at: a ',' or ';' in quotes can begin one,
            // and the loop would stand still without that step. It is decoded whole, and no byte
            // of a longer UTF-8 character equals one of the stops, so no character is split.
            qsizetype end = i + 1;
            while (end < value.size() && !QByteArrayView("\\\",;").contains(value[end]))
                ++end;
            text += QString::fromUtf8(value.sliced(i, end - i));
            i = end;
        }
    }
    if (quoted)
        return std::nullopt;
    // Blanks at the end go, but not past the last escaped character: "/dev/a  ; note" loses the
    // two before the comment, while a tab written as \t stays.
    if (!anyQuote)
        while (text.size() > ownBlanks && (text.back() == u' ' || text.back() == u'\t'))
            text.chop(1);
    // Eight characters off the front and one off the back leave /dev/a of @String(/dev/a).
    if (text.startsWith(u"@String(") && text.endsWith(u')'))
        return text.sliced(8).chopped(1);
    // "@Invalid()", "@ByteArray(…)", "@Variant(…)", "@@…": not a string, or
    // not a path.
    if (text.startsWith(u'@'))
        return std::nullopt;
    return text;
}

// A device path as QSettings would write it, so that it reads back the same
// there and here.
QByteArray Escaped(const QString &device)
{
    QByteArray text;
    bool quote = false;
    // Without quotes Unescaped would end the value at a ';' and refuse it at a ','. An '=' would
    // read back here even so, as a line is split at its first one.
    for (const QChar c : device)
        quote = quote || c == u';' || c == u',' || c == u'=';
    // Copied in runs between the characters that need a backslash, so that a surrogate pair
    // reaches toUtf8 whole.
    for (qsizetype from = 0; from < device.size();) {
        qsizetype to = from;
        while (to < device.size() && device[to] != u'\\' && device[to] != u'"')
            ++to;
        text += device.sliced(from, to - from).toUtf8();
        if (to < device.size()) {
            text += '\\';
            text += char(device[to].unicode());
            ++to;
        }
        from = to;
    }
    if (quote || device.endsWith(u' '))
        return '"' + text + '"';
    return text;
}

} // namespace

SettingsText::SettingsText(const QByteArray &content)
{
    absent_ = false;
    empty_ = content.isEmpty();
    // Asked before the null bytes: UTF-16 has one in every ASCII character, and such a file would
    // be given that reason instead.
    if (content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff")) {
        broken_ = QStringLiteral("è scritto in UTF-16, non in UTF-8");
        return;
    }
    // What a crash can leave where the file's blocks were never written.
    if (content.contains('\0')) {
        broken_ = QStringLiteral("contiene byte nulli");
        return;
    }
    // Stateless makes a character cut short at the end an error, where a decoder with state would
    // wait for the rest in a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoded for the decoder's verdict alone: the lines are kept as bytes.
    [[maybe_unused]] const QString decoded = utf8(content);
    if (utf8.hasError()) {
        broken_ = QStringLiteral("non è testo UTF-8");
        return;
    }

    QByteArray body = content;
    // A UTF-8 mark, skipped as QSettings skips it: editors on other systems
    // begin UTF-8 files with one.
    if (body.startsWith("\xef\xbb\xbf")) {
        bom_ = body.first(3);
        body.remove(0, 3);
    }
    QList<QByteArray> texts = body.split('\n');
    // A closing '\n' leaves an empty piece behind it that is no line: "a\n" is one line, not two.
    if (!texts.isEmpty() && texts.last().isEmpty())
        texts.removeLast();
    bool inPorts = false;
    for (qsizetype n = 0; n < texts.size(); ++n) {
        Line line;
        line.text = texts[n];
        line.cr = line.text.endsWith('\r');
        if (line.cr)
            line.text.chop(1);
        // The first line's ending is the one With gives to the lines it adds.
        if (n == 0)
            crlf_ = line.cr;
        const QByteArray text = Trimmed(line.text);
        if (text.isEmpty() || Comment(text)) {
            lines_.append(line);
            continue;
        }
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            const QByteArray after = close < 0 ? QByteArray() : Trimmed(text.sliced(close + 1));
            if (close < 0 || !(after.isEmpty() || Comment(after))) {
                broken_ = NotTheFormat(n);
                return;
            }
            line.kind = Line::Kind::Group;
            // In "[ports]" the bracket closes at 6, so the name is the 5 bytes from 1.
            line.name = Trimmed(text.sliced(1, close - 1));
            // Another group ends the ports, and a second [ports] further down takes them up again,
            // its entries counting like the first's.
            inPorts = line.name == kPortsGroup;
            hasPorts_ = hasPorts_ || inPorts;
            // Groups differ by their case, in QSettings as here, so that COM1
            // under [PORTS] read as no choice at all.
            if (!inPorts && line.name.compare(kPortsGroup, Qt::CaseInsensitive) == 0) {
                broken_ = QStringLiteral("ha il gruppo [%1], ma quello delle porte si scrive "
                                         "[ports]")
                              .arg(QString::fromUtf8(line.name));
                return;
            }
            lines_.append(line);
            continue;
        }
        const qsizetype equals = text.indexOf('=');
        if (equals < 0) {
            broken_ = NotTheFormat(n);
            return;
        }
        line.kind = Line::Kind::Entry;
        line.name = Trimmed(text.first(equals));
        // Kept escaped until Port asks for it, so that a value which cannot be read is a fault of
        // its port and does not make the whole text broken.
        line.value = text.sliced(equals + 1);
        line.inPorts = inPorts;
        lines_.append(line);
    }
}

// Case is ignored so that a COM1 is found at all: Port then refuses its spelling, and With
// replaces it. The indexes rise, which With depends on.
QList<qsizetype> SettingsText::PortLines(int port) const
{
    const QByteArray key = Key(port);
    QList<qsizetype> found;
    for (qsizetype n = 0; n < lines_.size(); ++n)
        if (lines_[n].inPorts && lines_[n].name.compare(key, Qt::CaseInsensitive) == 0)
            found.append(n);
    return found;
}

PortSetting SettingsText::Port(int port) const
{
    // Asked first, as a text made by default has no [ports] group either and would get that fault
    // below.
    if (absent_)
        return {};
    if (broken_)
        return {std::nullopt, broken_};
    if (empty_)
        return {std::nullopt, QStringLiteral("è vuoto")};
    if (!hasPorts_)
        return {std::nullopt, QStringLiteral("non ha il gruppo [ports]")};
    const QList<qsizetype> found = PortLines(port);
    if (found.isEmpty())
        return {};
    // Two lines are refused even where both name the same device.
    if (found.size() > 1)
        return {std::nullopt, QStringLiteral("dà com%1 più di una volta").arg(port)};
    const Line &line = lines_[found.first()];
    if (line.name != Key(port))
        return {std::nullopt, QStringLiteral("scrive la chiave %1, che va scritta com%2")
                                  .arg(QString::fromUtf8(line.name))
                                  .arg(port)};
    const std::optional<QString> device = Unescaped(line.value);
    if (!device || NotADevicePath(*device))
        return {std::nullopt, QStringLiteral("dà per com%1 qualcosa che non è il percorso di un "
                                             "dispositivo")
                                  .arg(port)};
    return {*device, std::nullopt};
}

QByteArray SettingsText::With(int port, const std::optional<QString> &device) const
{
    QList<Line> lines = lines_;
    const QList<qsizetype> found = PortLines(port);
    // From the last to the first, so that a removal does not shift the indexes still to come.
    for (qsizetype n = found.size() - 1; n >= 0; --n)
        lines.removeAt(found[n]);

    const auto added = [this](QByteArray text) {
        Line line;
        line.text = std::move(text);
        line.cr = crlf_;
        return line;
    };
    const auto portsGroup = [&lines]() -> std::optional<qsizetype> {
        for (qsizetype n = 0; n < lines.size(); ++n)
            if (lines[n].kind == Line::Kind::Group && lines[n].name == kPortsGroup)
                return n;
        return std::nullopt;
    };
    std::optional<qsizetype> group = portsGroup();
    // Done even when there is no device to write: an absent file's text becomes [ports] alone,
    // which Port reads as no choice rather than as a fault.
    if (!group) {
        if (!lines.isEmpty() && !Trimmed(lines.last().text).isEmpty())
            lines.append(added({}));
        Line header = added(QByteArrayLiteral("[ports]"));
        header.kind = Line::Kind::Group;
        header.name = kPortsGroup;
        lines.append(header);
        group = lines.size() - 1;
    }
    if (device) {
        Line entry = added(Key(port) + '=' + Escaped(*device));
        entry.kind = Line::Kind::Entry;
        if (!found.isEmpty())
            entry.cr = lines_[found.first()].cr;
        // A replaced entry returns to the first one's place; the removed lines were all there or
        // below, so that index still holds. A new one follows the group's last entry: with [ports]
        // at 0, com1 at 1 and a blank line at 2, com2 goes in at 2, above the blank.
        qsizetype at = *group + 1;
        if (!found.isEmpty())
            at = found.first();
        else
            for (qsizetype n = at; n < lines.size() && lines[n].kind != Line::Kind::Group; ++n)
                if (lines[n].kind == Line::Kind::Entry)
                    at = n + 1;
        lines.insert(at, entry);
    }

    QByteArray text = bom_;
    // Each line is ended here, so a last line that had no '\n' gains one.
    for (const Line &line : lines)
        text += line.text + (line.cr ? "\r\n" : "\n");
    return text;
}
