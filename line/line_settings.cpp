// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "line_settings.h"

#include <QList>
#include <algorithm>

namespace {

constexpr int kMaxBaud = 4'000'000;

// Digits only; a value past kMaxBaud stays just past it, however many digits
// follow, so that no field can overflow and leading zeros count for nothing.
std::optional<int> ReadPositive(QStringView field)
{
    if (field.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar c : field) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = std::min(value * 10 + (c.unicode() - u'0'), kMaxBaud + 1);
    }
    return value;
}

std::optional<Parity> ReadParity(QStringView field)
{
    if (field.size() != 1)
        return std::nullopt;
    // ASCII folding only: QChar::toUpper would take the long s (U+017F) for S.
    char16_t letter = field[0].unicode();
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    switch (letter) {
    case u'N':
        return Parity::None;
    case u'E':
        return Parity::Even;
    case u'O':
        return Parity::Odd;
    case u'M':
        return Parity::Mark;
    case u'S':
        return Parity::Space;
    default:
        return std::nullopt;
    }
}

// Stop bits are words of their own ("1.5" is no number to read), taken as written.
std::optional<StopBits> ReadStopBits(QStringView field)
{
    if (field == u"1")
        return StopBits::One;
    if (field == u"1.5")
        return StopBits::OneAndHalf;
    if (field == u"2")
        return StopBits::Two;
    return std::nullopt;
}

} // namespace

std::optional<LineSettings> ReadLineSettings(QStringView text)
{
    const QList<QStringView> fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;

    const auto baud = ReadPositive(fields[0]);
    const auto parity = ReadParity(fields[1]);
    const auto dataBits = ReadPositive(fields[2]);
    const auto stopBits = ReadStopBits(fields[3]);
    if (!baud || *baud < 1 || *baud > kMaxBaud || !parity || !dataBits || *dataBits < 5 ||
        *dataBits > 8 || !stopBits)
        return std::nullopt;
    return LineSettings{*baud, *parity, *dataBits, *stopBits};
}

QString LineSettingsText(const LineSettings &settings)
{
    static constexpr char16_t kParity[] = u"NEOMS";
    static const QString kStop[] = {QStringLiteral("1"), QStringLiteral("1.5"),
                                    QStringLiteral("2")};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(settings.baud)
        .arg(QChar(kParity[static_cast<int>(settings.parity)]))
        .arg(settings.dataBits)
        .arg(kStop[static_cast<int>(settings.stopBits)]);
}
