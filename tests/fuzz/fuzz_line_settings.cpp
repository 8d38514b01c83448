// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The Settings text reader over any text: it either reads a valid format or
// refuses, never crashes, and agrees with an oracle written again from the
// format's rules; whatever it reads, its canonical text reads back the same.
#include "fuzz_text.h"
#include "line_settings.h"

#include <QList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

struct Expected {
    LineSettings settings;
    QString canonical;
};

bool Digit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Digits only, nothing else, the value within [low, high]; leading zeros do
// not change a number. The value saturates above high so that no length of
// digits overflows.
std::optional<int> Number(QStringView field, int low, int high)
{
    if (field.isEmpty())
        return std::nullopt;
    long long value = 0;
    for (QChar c : field) {
        if (!Digit(c))
            return std::nullopt;
        value = std::min<long long>(value * 10 + (c.unicode() - u'0'), high + 1LL);
    }
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::pair<Parity, char>> ParityLetter(QStringView field)
{
    if (field.size() != 1)
        return std::nullopt;
    switch (field[0].unicode()) {
    case u'N':
    case u'n':
        return std::pair{Parity::None, 'N'};
    case u'E':
    case u'e':
        return std::pair{Parity::Even, 'E'};
    case u'O':
    case u'o':
        return std::pair{Parity::Odd, 'O'};
    case u'M':
    case u'm':
        return std::pair{Parity::Mark, 'M'};
    case u'S':
    case u's':
        return std::pair{Parity::Space, 'S'};
    default:
        return std::nullopt;
    }
}

// Stop bits counted in half bits, from the field's length and its code units
// one by one, where the reader compares whole words: one unit, 1 or 2, is two
// or four halves; three units, 1 . 5, are three halves; nothing else counts.
std::optional<std::pair<StopBits, const char *>> StopCount(QStringView field)
{
    int halves = 0;
    if (field.size() == 1 && (field[0] == u'1' || field[0] == u'2'))
        halves = 2 * (field[0].unicode() - u'0');
    else if (field.size() == 3 && field[0] == u'1' && field[1] == u'.' && field[2] == u'5')
        halves = 3;
    switch (halves) {
    case 2:
        return std::pair{StopBits::One, "1"};
    case 3:
        return std::pair{StopBits::OneAndHalf, "1.5"};
    case 4:
        return std::pair{StopBits::Two, "2"};
    default:
        return std::nullopt;
    }
}

std::optional<Expected> Rule(QStringView text)
{
    QList<QStringView> fields;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u',') {
            fields.append(text.sliced(from, i - from));
            from = i + 1;
        }
    }
    if (fields.size() != 4)
        return std::nullopt;
    const auto baud = Number(fields[0], 1, 4'000'000);
    const auto parity = ParityLetter(fields[1]);
    const auto dataBits = Number(fields[2], 5, 8);
    const auto stop = StopCount(fields[3]);
    if (!baud || !parity || !dataBits || !stop)
        return std::nullopt;
    const QString canonical = QString::number(*baud) + u',' + QLatin1Char(parity->second) + u',' +
                              QString::number(*dataBits) + u',' + QLatin1StringView(stop->second);
    return Expected{{*baud, parity->first, *dataBits, stop->first}, canonical};
}

[[noreturn]] void Fail(const char *what, QStringView text)
{
    std::fprintf(stderr, "\n*** %s\n    text: %lld code units:", what,
                 static_cast<long long>(text.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), 80); ++i)
        std::fprintf(stderr, " %04x", text[i].unicode());
    std::fprintf(stderr, text.size() > 80 ? " ...\n" : "\n");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzText(data, size);
    const auto read = ReadLineSettings(text);
    const auto rule = Rule(text);

    if (read.has_value() != rule.has_value())
        Fail(read ? "read a text the rules refuse" : "refused a text the rules accept", text);
    if (!read)
        return 0;
    if (!(*read == rule->settings))
        Fail("read a format other than the rules give", text);
    const QString canonical = LineSettingsText(*read);
    if (canonical != rule->canonical)
        Fail("canonical text differs from the rules' canonical text", text);
    if (ReadLineSettings(canonical) != read)
        Fail("canonical text does not read back to the same format", text);
    return 0;
}
