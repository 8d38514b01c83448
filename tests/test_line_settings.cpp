// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "line_settings.h"

#include <QTest>

// Checks the reading of serial line formats such as 9600,N,8,1 and the writing of them back in one
// canonical spelling. Qt Test runs each _data method first, then calls the test of the same name
// once for each row of its table. Accepted texts are compared with expected settings and text,
// refused ones must give no value. Declaring the metatype lets LineSettings be a column of such a
// table.
Q_DECLARE_METATYPE(LineSettings)

class TestLineSettings : public QObject {
    Q_OBJECT

private slots:
    void readsFormats_data();
    void readsFormats();
    void refusesNonFormats_data();
    void refusesNonFormats();
};

void TestLineSettings::readsFormats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QString>("canonical");

    // Parity letters are read in either case and written in upper case: n comes back as N.
    QTest::newRow("first open") << "9600,n,8,1"
                                << LineSettings{9600, Parity::None, 8, StopBits::One}
                                << "9600,N,8,1";
    QTest::newRow("port choice") << "300,N,8,1" << LineSettings{300, Parity::None, 8, StopBits::One}
                                 << "300,N,8,1";
    QTest::newRow("even, seven, two")
        << "19200,e,7,2" << LineSettings{19200, Parity::Even, 7, StopBits::Two} << "19200,E,7,2";
    QTest::newRow("odd") << "1200,O,8,1" << LineSettings{1200, Parity::Odd, 8, StopBits::One}
                         << "1200,O,8,1";
    QTest::newRow("mark, five, one and a half")
        << "110,m,5,1.5" << LineSettings{110, Parity::Mark, 5, StopBits::OneAndHalf}
        << "110,M,5,1.5";
    QTest::newRow("space") << "2400,S,6,1" << LineSettings{2400, Parity::Space, 6, StopBits::One}
                           << "2400,S,6,1";
    // Numbers count by value, so 00009600 is 9600 and the zeros are gone from the canonical text.
    QTest::newRow("leading zeros")
        << "00009600,N,0000008,1" << LineSettings{9600, Parity::None, 8, StopBits::One}
        << "9600,N,8,1";
    QTest::newRow("custom speed") << "250000,N,8,1"
                                  << LineSettings{250000, Parity::None, 8, StopBits::One}
                                  << "250000,N,8,1";
}

void TestLineSettings::readsFormats()
{
    QFETCH(QString, text);
    QFETCH(LineSettings, settings);
    QFETCH(QString, canonical);

    const auto read = ReadLineSettings(text);
    // QVERIFY leaves the method on failure, so the dereferences below never meet an empty
    // optional.
    QVERIFY(read.has_value());
    QCOMPARE(*read, settings);
    QCOMPARE(LineSettingsText(*read), canonical);
    // The canonical text must read back to the same settings, so writing loses nothing.
    QCOMPARE(ReadLineSettings(canonical), read);
}

void TestLineSettings::refusesNonFormats_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("three fields") << "9600,N,8";
    QTest::newRow("five fields") << "9600,N,8,1,1";
    QTest::newRow("blank in a field") << "9600, N,8,1";
    QTest::newRow("speed zero") << "0,N,8,1";
    QTest::newRow("speed negative") << "-9600,N,8,1";
    QTest::newRow("speed not a number") << "fast,N,8,1";
    QTest::newRow("speed too high") << "9999999,N,8,1";
    // Unlike 9999999 above, this exceeds 2147483647, so the conversion to a 32-bit int has to fail
    // rather than wrap.
    QTest::newRow("speed overflowing an int") << "99999999999,N,8,1";
    QTest::newRow("unknown parity") << "9600,X,8,1";
    QTest::newRow("parity word") << "9600,none,8,1";
    QTest::newRow("four data bits") << "9600,N,4,1";
    QTest::newRow("nine data bits") << "9600,N,9,1";
    QTest::newRow("three stop bits") << "9600,N,8,3";
    // A decimal comma splits 1,5 into two fields, making five.
    QTest::newRow("stop bits with comma") << "9600,N,8,1,5";
    QTest::newRow("semicolons") << "9600;N;8;1";
    // U+017F upper-cases to a plain S, so folding case before comparing would accept it as space
    // parity.
    QTest::newRow("long s is no S") << "9600,\u017f,8,1";
    QTest::newRow("fullwidth digits") << "\uff19\uff16\uff10\uff10,N,8,1";
}

void TestLineSettings::refusesNonFormats()
{
    QFETCH(QString, text);
    QVERIFY(!ReadLineSettings(text).has_value());
}

QTEST_GUILESS_MAIN(TestLineSettings)
#include "test_line_settings.moc"
