// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Turns a fuzzer's bytes into a text, in ways that between them reach every
// QString a box or a Settings property could hold: well-formed and broken
// UTF-8, raw UTF-16 code units (NUL, lone surrogates, noncharacters), Latin-1,
// and very long texts made from a short input.
//
// The first byte chooses how the rest is read, so that seed files stay plain
// text:
//   'u'  the rest as UTF-8 (invalid sequences become U+FFFD, as a paste would)
//   'w'  the rest as UTF-16 code units, low byte first; an odd last byte is
//        dropped
//   'l'  the rest as Latin-1, one byte one character
//   'r'  long text: the next byte chooses one of the readings above for the
//        remainder, which is cut at its first two '|' into head, unit and tail;
//        the text is the head, the unit repeated, and the tail, filling the
//        box. With fewer than two '|' the whole remainder is the unit.
//   any other first byte: the whole input as UTF-8.
// Every text is cut to the box's length.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// QLineEdit's default maxLength, which the box keeps: no text it holds is
// longer.
inline constexpr qsizetype kBoxMaxLength = 32767;

namespace fuzz_text_detail {

inline QString Read(char how, const uint8_t *data, size_t size)
{
    const auto *chars = reinterpret_cast<const char *>(data);
    const auto length = static_cast<qsizetype>(size);
    switch (how) {
    case 'w': {
        QString text(length / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8));
        return text;
    }
    case 'l':
        return QString::fromLatin1(chars, length);
    default:
        return QString::fromUtf8(chars, length);
    }
}

inline QString Repeated(const QString &source)
{
    QString head;
    QString unit = source;
    QString tail;
    const qsizetype first = source.indexOf(u'|');
    const qsizetype second = first < 0 ? -1 : source.indexOf(u'|', first + 1);
    if (second >= 0) {
        head = source.first(first);
        unit = source.sliced(first + 1, second - first - 1);
        tail = source.sliced(second + 1);
    }
    QString text = head;
    text.reserve(kBoxMaxLength + unit.size());
    while (!unit.isEmpty() && text.size() + unit.size() + tail.size() <= kBoxMaxLength)
        text += unit;
    text += tail;
    return text;
}

} // namespace fuzz_text_detail

inline QString FuzzText(const uint8_t *data, size_t size)
{
    using namespace fuzz_text_detail;
    QString text;
    if (size == 0)
        return text;
    switch (data[0]) {
    case 'u':
    case 'w':
    case 'l':
        text = Read(static_cast<char>(data[0]), data + 1, size - 1);
        break;
    case 'r':
        text =
            size < 2 ? QString() : Repeated(Read(static_cast<char>(data[1]), data + 2, size - 2));
        break;
    default:
        text = Read('u', data, size);
        break;
    }
    text.truncate(kBoxMaxLength);
    return text;
}
