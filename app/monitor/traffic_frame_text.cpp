/*
 * Renders a transaction's request and reply as monospace HTML. FrameHtml writes each frame under
 * its numbered title, sixteen bytes per line after a four-digit hex offset, hex digits first and
 * escaped ASCII after. When the frame is long enough to carry a CRC, it highlights the last two
 * bytes and ends with the verdict, naming the expected CRC when it differs.
 */
#include "traffic_frame_text.h"

#include "app/texts.h"

#include "bus/traffic/traffic_text.h"
#include "link/modbus_master.h"

namespace koravin {

namespace {

constexpr int kBytesPerLine = 16;
// A frame shorter than address, function and CRC has no CRC worth judging.
constexpr std::size_t kShortestWithCrc = 4;

QString Marked(const QString& text, bool crcRight) {
    return QStringLiteral("<span style=\"font-weight:bold; background-color:%1\">%2</span>")
        .arg(crcRight ? QStringLiteral("#b8e6b8") : QStringLiteral("#ffb0b0"), text);
}

QString Escaped(char c) {
    return QString(QLatin1Char(c)).toHtmlEscaped();
}

QString FrameHtml(int titleText, const ByteFrame& frame) {
    QString html =
        QStringLiteral("<p><b>%1</b><br/>")
            .arg(LoadText(titleText).replace(QStringLiteral("%1"), QString::number(frame.size())));
    const bool hasCrc = frame.size() >= kShortestWithCrc;
    const bool crcRight = hasCrc && ModbusMaster::EndsWithCrc(frame);
    // A crcAt equal to the frame's size marks no byte; a 10-byte frame gives crcAt 8, so bytes 8
    // and 9 are marked.
    const std::size_t crcAt = hasCrc ? frame.size() - 2 : frame.size();
    const std::string ascii = AsciiText(frame);
    for (std::size_t line = 0; line < frame.size(); line += kBytesPerLine) {
        QString hex;
        QString text;
        for (std::size_t k = line; k < line + kBytesPerLine; ++k) {
            // A short last line is padded with three spaces for each missing byte, so its ASCII
            // column lines up with the full lines above.
            if (k >= frame.size()) {
                hex += QStringLiteral("   ");
                continue;
            }
            const QString digits = QString::fromStdString(HexText(ByteFrame{frame[k]}));
            hex += (k >= crcAt ? Marked(digits, crcRight) : digits) + QStringLiteral(" ");
            text += k >= crcAt ? Marked(Escaped(ascii[k]), crcRight) : Escaped(ascii[k]);
        }
        html +=
            QStringLiteral("%1  %2 %3<br/>")
                .arg(QStringLiteral("%1").arg(line, 4, 16, QLatin1Char('0')).toUpper(), hex, text);
    }
    if (hasCrc) {
        // The expected CRC is recomputed over everything but the frame's last two bytes, so a
        // mismatch message shows what the sender should have appended.
        ByteFrame expected(frame.begin(), frame.end() - 2);
        ModbusMaster::AppendCrc(expected);
        const ByteFrame crc(expected.end() - 2, expected.end());
        html += crcRight ? LoadText(10331)
                         : LoadText(10332).replace(QStringLiteral("%1"),
                                                   QString::fromStdString(HexText(crc)));
    }
    return html + QStringLiteral("</p>");
}

} // namespace

QString FrameDetailHtml(const TrafficEntry& entry) {
    QString html = QStringLiteral("<div style=\"font-family:monospace; white-space:pre\">");
    html += FrameHtml(10329, entry.record.request);
    html += FrameHtml(10330, entry.record.reply);
    return html + QStringLiteral("</div>");
}

} // namespace koravin
