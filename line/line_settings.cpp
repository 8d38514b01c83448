#include "line_settings.h"

#include <QList>

namespace {

constexpr int kMaxBaud = 4'000'000;

std::optional<int> ReadPositive(QStringView field)
{
    if (field.isEmpty() || field.size() > 7)
        return std::nullopt;
    int value = 0;
    for (QChar c : field) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::optional<Parity> ReadParity(QStringView field)
{
    if (field.size() != 1)
        return std::nullopt;
    switch (field[0].toUpper().unicode()) {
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
