// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "box_value.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The bounds test comes first, so callers may pass an index at the end of the text. Only ASCII
// digits match, which keeps the later Latin-1 conversion lossless.
bool IsDigit(QStringView text, qsizetype i)
{
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

bool IsSign(QStringView text, qsizetype i)
{
    return i < text.size() && (text[i] == u'+' || text[i] == u'-');
}

// strtod in the "C" locale, so that the user's locale never changes the point.
double ReadDecimal(const std::string &number)
{
    // Built on the first call and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(number.c_str(), nullptr, c);
}

} // namespace

QStringView BoxNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const qsizetype start = i;
    if (IsSign(text, i))
        ++i;
    qsizetype digits = 0;
    for (; IsDigit(text, i); ++i)
        ++digits;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; IsDigit(text, i); ++i)
            ++digits;
    }
    // Counts digits on both sides of the point, so ".5" and "5." pass.
    if (digits == 0)
        return {};
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        // j looks ahead and i moves only once a digit is found: for "5e+" i stays at 1.
        qsizetype j = i + 1;
        if (IsSign(text, j))
            ++j;
        if (IsDigit(text, j)) {
            while (IsDigit(text, j))
                ++j;
            i = j;
        }
    }
    // A view into the caller's text, valid only while that lives.
    return text.sliced(start, i - start);
}

double BoxValue(QStringView text)
{
    const QStringView number = BoxNumber(text);
    if (number.isEmpty())
        return 0.0;
    return ReadDecimal(number.toLatin1().toStdString());
}
