// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "box_value.h"

#include <QTest>
#include <clocale>
#include <cmath>
#include <limits>

// Checks how BoxValue turns typed text into a double and how BoxNumber gives back the characters
// of that number. The two tables pair a text with its expected result, and Qt Test runs the
// matching test once per row. A separate test switches the process's numeric locale to show that
// the point stays the decimal sign. The last test ties the two functions together: reading the
// extracted number must give the same value as reading the whole text.
class TestBoxValue : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the rows by name, the slot's own plus "_data", so the two must be renamed
    // together.
    void reads_data();
    void reads();
    void ignoresTheLocale();
    void numberAsTyped_data();
    void numberAsTyped();
};

void TestBoxValue::reads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers, as START accepts them.
    QTest::newRow("digits") << "10" << 10.0;
    QTest::newRow("leading zeros") << "007" << 7.0;
    QTest::newRow("zeros") << "000" << 0.0;
    QTest::newRow("many digits") << "86400123" << 86400123.0;
    // What does not begin with a number reads as 0.
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("one blank") << " " << 0.0;
    QTest::newRow("lone sign") << "-" << 0.0;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("sign and point") << "+." << 0.0;
    QTest::newRow("exponent alone") << "e5" << 0.0;
    // The leading 0 is read and "x" ends it; a hexadecimal reading would give 16.
    QTest::newRow("hex prefix") << "0x10" << 0.0;
    QTest::newRow("basic hex prefix") << "&H10" << 0.0;
    // strtod would take this word and the next as infinity and not-a-number.
    QTest::newRow("words of C") << "inf" << 0.0;
    QTest::newRow("nan") << "nan" << 0.0;
    // Unicode counts this character and the next as decimal digits, so a test like QChar::isDigit
    // would let them in.
    QTest::newRow("arabic-indic three") << QString(QChar(0x0663)) << 0.0;
    QTest::newRow("fullwidth five") << QString(QChar(0xFF15)) << 0.0;
    // The number at the start, up to the first character that cannot continue it.
    QTest::newRow("trailing letter") << "5a" << 5.0;
    QTest::newRow("decimal") << "1.5" << 1.5;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("point last") << "2." << 2.0;
    QTest::newRow("second point") << "1.2.3" << 1.2;
    QTest::newRow("comma is no point") << "1,5" << 1.0;
    QTest::newRow("minus") << "-3" << -3.0;
    QTest::newRow("plus") << "+5" << 5.0;
    // Zero and minus zero compare equal, so the sign of the result is not checked here.
    QTest::newRow("minus zero") << "-0" << 0.0;
    QTest::newRow("leading blank") << " 5" << 5.0;
    QTest::newRow("leading tab and blanks") << "\t  42" << 42.0;
    QTest::newRow("blank inside") << "1 2" << 1.0;
    QTest::newRow("blank after sign") << "- 3" << 0.0;
    QTest::newRow("exponent") << "5e3" << 5000.0;
    QTest::newRow("exponent capital, signed") << "25E-1" << 2.5;
    QTest::newRow("exponent plus") << "1.5e+2x" << 150.0;
    // An "e" belongs to the number when at least one digit follows it or its sign; otherwise the
    // number ends before it.
    QTest::newRow("exponent without digits") << "5e" << 5.0;
    QTest::newRow("exponent sign without digits") << "5e+" << 5.0;
    QTest::newRow("fortran exponent") << "5d3" << 5.0;
    // Overflow gives a signed infinity, not an error or 0: the largest double is about 1.8e308.
    QTest::newRow("too large") << "1e400" << inf;
    QTest::newRow("too large, negative") << "-1e400" << -inf;
    QTest::newRow("too many digits") << QString(400, u'9') << inf;
    QTest::newRow("too small") << "1e-400" << 0.0;
    // Neighbouring doubles are thousands apart at this size, so the nearest one is exactly 1e20.
    QTest::newRow("twenty nines") << "99999999999999999999" << 1e20;
}

void TestBoxValue::reads()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // QCOMPARE allows doubles a tiny relative difference, but an expected 0 matches nothing except
    // zero.
    QCOMPARE(BoxValue(text), value);
}

void TestBoxValue::ignoresTheLocale()
{
    // In an Italian or German locale strtod would take "," as the point and
    // stop at ".".
    const char *set = std::setlocale(LC_NUMERIC, "it_IT.UTF-8");
    // A null return means the locale is not installed and the current one is unchanged.
    if (!set)
        set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!set)
        QFAIL("no locale with a decimal comma is installed (locales-all)");
    // Both values are taken before any comparison, because a failing QCOMPARE returns at once and
    // would leave the comma locale set for later tests.
    const double point = BoxValue(u"1.5");
    const double comma = BoxValue(u"1,5");
    std::setlocale(LC_NUMERIC, "C");
    QCOMPARE(point, 1.5);
    QCOMPARE(comma, 1.0);
}

void TestBoxValue::numberAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");

    QTest::newRow("many digits") << "1234567"
                                 << "1234567";
    // More than an unsigned 64-bit integer holds, so the digits must be kept as text.
    QTest::newRow("twenty digits") << "99999999999999999999"
                                   << "99999999999999999999";
    QTest::newRow("leading zeros kept") << "007"
                                        << "007";
    QTest::newRow("decimal zeros kept") << "2.50"
                                        << "2.50";
    QTest::newRow("blanks before, letters after") << "\t 5 s"
                                                  << "5";
    QTest::newRow("exponent, then more") << "1.5e+2x"
                                         << "1.5e+2";
    // The "e" and the "+" are both dropped, leaving "5".
    QTest::newRow("exponent without digits") << "5e+"
                                             << "5";
    QTest::newRow("comma ends it") << "1,5"
                                   << "1";
    QTest::newRow("no number") << "abc"
                               << "";
    QTest::newRow("lone sign") << "-"
                               << "";
}

// What the texts say was asked is the very number the run reads.
void TestBoxValue::numberAsTyped()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    // Text without a number gives an empty string, for which the comparison of values below is
    // skipped.
    QCOMPARE(BoxNumber(text).toString(), number);
    if (!number.isEmpty())
        QCOMPARE(BoxValue(number), BoxValue(text));
}

QTEST_GUILESS_MAIN(TestBoxValue)
#include "test_box_value.moc"
