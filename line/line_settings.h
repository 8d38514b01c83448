// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The line format of a port, as the serial control's Settings text gives it:
// "speed,parity,data bits,stop bits", for example "9600,n,8,1".
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    int baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// Reads a Settings text; a text that is not a whole, valid format gives nothing,
// never a guess. Parity letters may be in either case.
std::optional<LineSettings> ReadLineSettings(QStringView text);

// The canonical text of a format ("9600,N,8,1"), for messages and records.
QString LineSettingsText(const LineSettings &settings);
