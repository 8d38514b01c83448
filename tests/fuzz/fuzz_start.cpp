// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// START over any text the box can hold. The number the box reads, and START's
// verdict on the text, are checked against an oracle written again from the
// box's reading rules: it scans the text on its own and computes the value with
// std::from_chars (libstdc++'s own decimal reader, not the strtod the program
// calls), so a difference can come from either side and none is agreed away.
#include "box_value.h"
#include "fuzz_text.h"
#include "rig.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

// The number a text begins with, in its parts, as the rules describe it.
struct Lexeme {
    bool negative = false;
    std::string whole; // digits before the point
    bool point = false;
    std::string fraction; // digits after the point
    bool negativeExponent = false;
    std::string exponent; // empty when the text has no exponent that counts
};

// Past the end reads as NUL, which continues nothing, so the end and any other
// character that cannot continue the number stop the reading alike.
char16_t At(QStringView text, qsizetype i)
{
    return i < text.size() ? text[i].unicode() : u'\0';
}

bool Digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

std::optional<Lexeme> Scan(QStringView text)
{
    qsizetype i = 0;
    while (At(text, i) == u' ' || At(text, i) == u'\t')
        ++i;
    Lexeme n;
    if (At(text, i) == u'+' || At(text, i) == u'-')
        n.negative = At(text, i++) == u'-';
    while (Digit(At(text, i)))
        n.whole += static_cast<char>(At(text, i++));
    if (At(text, i) == u'.') {
        n.point = true;
        ++i;
        while (Digit(At(text, i)))
            n.fraction += static_cast<char>(At(text, i++));
    }
    if (n.whole.empty() && n.fraction.empty())
        return std::nullopt;
    if (At(text, i) == u'e' || At(text, i) == u'E') {
        qsizetype j = i + 1;
        bool negative = false;
        if (At(text, j) == u'+' || At(text, j) == u'-')
            negative = At(text, j++) == u'-';
        std::string digits;
        while (Digit(At(text, j)))
            digits += static_cast<char>(At(text, j++));
        if (!digits.empty()) {
            n.exponent = digits;
            n.negativeExponent = negative;
        }
    }
    return n;
}

// Far outside any double's decimal range, yet with room to add a text's length
// without overflow.
constexpr long long kFar = 1'000'000'000;

long long ExponentValue(const Lexeme &n)
{
    long long e = 0;
    for (char c : n.exponent)
        e = std::min(e * 10 + (c - '0'), kFar);
    return n.negativeExponent ? -e : e;
}

[[noreturn]] void Fail(const char *what, QStringView text, double got, double want)
{
    std::fprintf(stderr, "\n*** %s\n    got %a, oracle %a\n    text: %lld code units:", what, got,
                 want, static_cast<long long>(text.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), 80); ++i)
        std::fprintf(stderr, " %04x", text[i].unicode());
    std::fprintf(stderr, text.size() > 80 ? " ...\n" : "\n");
    std::abort();
}

// from_chars leaves its result alone when the number is out of range; the rules
// say which way it went: infinity when the leading nonzero digit stands at or
// above 10^0, zero below. Numbers that overflow start at 10^308 and those that
// underflow below 10^-323, so the first digit's place alone decides.
double Value(const Lexeme &n, QStringView text)
{
    std::string s = n.negative ? "-" : "";
    s += n.whole;
    if (n.point)
        s += '.';
    s += n.fraction;
    if (!n.exponent.empty())
        s += (n.negativeExponent ? "e-" : "e") + n.exponent;

    double v = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size())
        Fail("oracle: from_chars stopped inside its own lexeme", text, 0, 0);
    if (error == std::errc::result_out_of_range) {
        long long place = 0;
        if (const auto p = n.whole.find_first_not_of('0'); p != std::string::npos)
            place = static_cast<long long>(n.whole.size() - p - 1);
        else if (const auto q = n.fraction.find_first_not_of('0'); q != std::string::npos)
            place = -static_cast<long long>(q + 1);
        else
            Fail("oracle: from_chars found zero out of range", text, 0, 0);
        place += ExponentValue(n);
        v = place >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (n.negative)
            v = -v;
    } else if (error != std::errc{}) {
        Fail("oracle: from_chars refused its own lexeme", text, 0, 0);
    }
    return v;
}

// A third reading, for the numbers it can do exactly: with at most 15
// significant digits the digits are an exact double, and so is every power of
// ten up to 10^22, so one IEEE multiplication or division gives the correctly
// rounded value (Clinger's fast path). It keeps from_chars honest where it can.
std::optional<double> FastPath(const Lexeme &n)
{
    std::string digits = n.whole + n.fraction;
    long long scale = ExponentValue(n) - static_cast<long long>(n.fraction.size());
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty())
        return n.negative ? -0.0 : 0.0;
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (digits.size() > 15 || scale < -22 || scale > 22)
        return std::nullopt;
    static constexpr double kTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t d = 0;
    for (char c : digits)
        d = d * 10 + static_cast<std::uint64_t>(c - '0');
    const double v =
        scale >= 0 ? static_cast<double>(d) * kTen[scale] : static_cast<double>(d) / kTen[-scale];
    return n.negative ? -v : v;
}

bool SameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

enum class Verdict { Empty, Zero, NotWhole, Accepted, Unexplained };

const char *Name(Verdict v)
{
    switch (v) {
    case Verdict::Empty:
        return "empty";
    case Verdict::Zero:
        return "zero";
    case Verdict::NotWhole:
        return "not whole numbers";
    case Verdict::Accepted:
        return "accepted";
    case Verdict::Unexplained:
        break;
    }
    return "effects that match no verdict";
}

Verdict Rule(QStringView text, double value)
{
    if (text.isEmpty())
        return Verdict::Empty;
    if (value == 0.0)
        return Verdict::Zero;
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return Digit(c.unicode()); }))
        return Verdict::NotWhole;
    return Verdict::Accepted;
}

// Which verdict START gave, told from what the window and the line saw. The
// refusals' messages are written here again, not taken from the program.
Verdict Seen(const RunRig &rig)
{
    const QStringList &events = rig.log.events();
    const auto refusal = [&](const char16_t *message, bool stopsTicking) {
        QStringList expected{QStringLiteral("message ") + QString::fromUtf16(message)};
        if (stopsTicking)
            expected.append(QStringLiteral("ticking off"));
        return events == expected;
    };
    if (refusal(u"Hai dimenticato di scrivere i secondi nel riquadro in alto!!", true))
        return Verdict::Empty;
    if (refusal(u"Non puoi temporizzare zero!", false))
        return Verdict::Zero;
    if (refusal(u"Puoi scrivere soltanto numeri interi!", true))
        return Verdict::NotWhole;
    const bool anyMessage = std::any_of(events.begin(), events.end(), [](const QString &e) {
        return e.startsWith(QStringLiteral("message "));
    });
    // Accepted: ticking, and the line's drop armed for the target, unless the
    // target is too far to name.
    const bool ticks = events.endsWith(QStringLiteral("ticking on")) ||
                       (events.size() >= 2 && events.at(events.size() - 2) == u"ticking on" &&
                        events.last() == u"rts drop armed");
    if (!anyMessage && rig.window.messages.isEmpty() && rig.window.ticking && rig.engine.open &&
        rig.engine.rts && rig.window.lampOpen && ticks)
        return Verdict::Accepted;
    return Verdict::Unexplained;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A decimal-comma locale, when the machine has one, so that a reading that
    // listened to the locale would show up as a difference.
    for (const char *name : {"it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            std::fprintf(stderr, "fuzz_start: locale %s\n", name);
            break;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzText(data, size);

    const auto lexeme = Scan(text);
    const double want = lexeme ? Value(*lexeme, text) : 0.0;
    if (lexeme) {
        if (const auto exact = FastPath(*lexeme); exact && !SameBits(*exact, want))
            Fail("oracle: from_chars and the exact reading disagree", text, *exact, want);
    }
    const double got = BoxValue(text);
    if (!SameBits(got, want))
        Fail("BoxValue differs from the oracle", text, got, want);

    RunRig rig;
    rig.window.entry = text;
    rig.timing.StartRequest();
    const Verdict seen = Seen(rig);
    const Verdict rule = Rule(text, want);
    if (seen != rule) {
        std::fprintf(stderr, "\n*** START gave %s, the rules say %s\n", Name(seen), Name(rule));
        Fail("START's verdict differs from the oracle", text, got, want);
    }
    return 0;
}
