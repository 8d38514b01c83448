// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "svg_plot.h"

#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Draws cumulative step curves of end lateness as one self-contained SVG string. Milliseconds pass
// through X onto a logarithmic axis and shares of runs through Y onto a linear one, so grid, marks
// and curves line up. EndLatenessSvg writes the elements back to front: background, grid, axis
// titles, marks, then each non-empty series with its legend entry. SVG paints in document order,
// so moving a block changes what covers what.
constexpr double kWidth = 880, kHeight = 500;
// Margins around the plot area, which is left 520 wide and 400 high. The wide right one holds the
// legend.
constexpr double kLeft = 70, kRight = 290, kTop = 40, kBottom = 60;
constexpr double kMinMs = 0.001, kMaxMs = 20.0;

double X(double ms)
{
    // The clamp comes before the logarithm, which has no finite value at zero or below: a run that
    // ended early or exactly on time is drawn at the left edge, and one later than 20 ms at the
    // right edge. For 1 ms, f is 3 / 4.301 = 0.697, which gives x = 432.7.
    ms = std::clamp(ms, kMinMs, kMaxMs);
    const double f =
        (std::log10(ms) - std::log10(kMinMs)) / (std::log10(kMaxMs) - std::log10(kMinMs));
    return kLeft + f * (kWidth - kLeft - kRight);
}

double Y(double share)
{
    // SVG's y grows downwards, so the share is inverted: 0 lands at 440, 0.5 at 240 and 1 at 40.
    return kTop + (1.0 - share) * (kHeight - kTop - kBottom);
}

std::string Fixed(double v, int digits = 1)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    return buffer;
}

std::string Escape(const std::string &text)
{
    // Works one character at a time, so the ampersand of an entity just written is not escaped
    // again. Quotes pass unchanged: the result suits element text, not a quoted attribute value.
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string EndLatenessSvg(const std::string &title, const std::vector<PlotSeries> &series,
                           const std::vector<PlotMark> &marks)
{
    std::ostringstream s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
      << "\" font-family=\"Liberation Sans, Arial, sans-serif\" font-size=\"12\">\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s << "<text x=\"" << kLeft << "\" y=\"22\" font-size=\"15\">" << Escape(title) << "</text>\n";

    // Grid: decades and their 2 and 5, shares by tenths.
    for (double decade = kMinMs; decade <= kMaxMs * 1.001; decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double ms = decade * m;
            // The last decade starts at 10, so 10 and 20 are drawn and 50 stops here. The 0.1%
            // slack keeps the 20 ms line if repeated multiplication rounds slightly above the
            // limit.
            if (ms > kMaxMs * 1.001)
                break;
            const double x = X(ms);
            s << "<line x1=\"" << Fixed(x) << "\" y1=\"" << kTop << "\" x2=\"" << Fixed(x)
              << "\" y2=\"" << kHeight - kBottom << "\" stroke=\"#ddd\"/>\n";
            s << "<text x=\"" << Fixed(x) << "\" y=\"" << kHeight - kBottom + 16
              << "\" text-anchor=\"middle\">"
              << Fixed(ms, ms < 0.01  ? 3
                           : ms < 0.1 ? 2
                           : ms < 1   ? 1
                                      : 0)
              << "</text>\n";
        }
    }
    for (int i = 0; i <= 10; ++i) {
        const double y = Y(i / 10.0);
        s << "<line x1=\"" << kLeft << "\" y1=\"" << Fixed(y) << "\" x2=\"" << kWidth - kRight
          << "\" y2=\"" << Fixed(y) << "\" stroke=\"#ddd\"/>\n";
        s << "<text x=\"" << kLeft - 6 << "\" y=\"" << Fixed(y + 4) << "\" text-anchor=\"end\">"
          << i * 10 << "%</text>\n";
    }
    s << "<text x=\"" << (kLeft + kWidth - kRight) / 2 << "\" y=\"" << kHeight - 18
      << "\" text-anchor=\"middle\">end lateness, ms (log scale): RTS off minus (tempo1 + "
         "N)</text>\n";
    s << "<text transform=\"translate(18," << (kTop + kHeight - kBottom) / 2
      << ") rotate(-90)\" text-anchor=\"middle\">runs ended within that lateness</text>\n";

    for (const PlotMark &mark : marks) {
        const double x = X(mark.ms);
        s << "<line x1=\"" << Fixed(x) << "\" y1=\"" << kTop << "\" x2=\"" << Fixed(x) << "\" y2=\""
          << kHeight - kBottom << "\" stroke=\"#888\" stroke-dasharray=\"2,3\"/>\n";
        // The origin moves to the foot of the mark's line before the turn, so the label reads
        // upwards beside it.
        s << "<text transform=\"translate(" << Fixed(x - 4) << ',' << kHeight - kBottom - 6
          << ") rotate(-90)\" fill=\"#555\" font-size=\"11\">" << Escape(mark.label) << "</text>\n";
    }

    double legendY = kTop + 10;
    for (const PlotSeries &one : series) {
        std::vector<double> v = one.valuesMs;
        // Skipped before legendY advances, so an empty series leaves no gap in the legend; front()
        // below also needs a value.
        if (v.empty())
            continue;
        std::sort(v.begin(), v.end());
        std::ostringstream points;
        points << Fixed(X(v.front()), 2) << ',' << Fixed(Y(0), 2);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double x = X(v[i]);
            // Two points per value make a vertical step from i/n to (i+1)/n. With four values the
            // first rises from 0 to 25% and the last ends at 100%; equal values stack into one
            // taller step.
            points << ' ' << Fixed(x, 2) << ',' << Fixed(Y(double(i) / v.size()), 2) << ' '
                   << Fixed(x, 2) << ',' << Fixed(Y(double(i + 1) / v.size()), 2);
        }
        s << "<polyline fill=\"none\" stroke=\"" << one.color << "\" stroke-width=\"1.8\""
          << (one.dashed ? " stroke-dasharray=\"6,3\"" : "") << " points=\"" << points.str()
          << "\"/>\n";

        const double lx = kWidth - kRight + 15;
        s << "<line x1=\"" << lx << "\" y1=\"" << legendY << "\" x2=\"" << lx + 22 << "\" y2=\""
          << legendY << "\" stroke=\"" << one.color << "\" stroke-width=\"2.5\""
          << (one.dashed ? " stroke-dasharray=\"6,3\"" : "") << "/>\n";
        s << "<text x=\"" << lx + 28 << "\" y=\"" << legendY + 4 << "\">" << Escape(one.label)
          << "</text>\n";
        // These figures come from the unclamped values, so a p99 above 20 ms is still given in
        // full though its curve stops at the edge.
        s << "<text x=\"" << lx + 28 << "\" y=\"" << legendY + 18 << "\" fill=\"#555\">n "
          << v.size() << ", median " << Fixed(Median(v), 3) << " ms, p99 "
          << Fixed(Quantile(v, 0.99), 3) << " ms</text>\n";
        legendY += 38;
    }
    s << "</svg>\n";
    return s.str();
}
