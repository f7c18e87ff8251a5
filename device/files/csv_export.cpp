/*
 * Streams the register list to an ExclusiveFile as CSV. It writes one heading line, then formats
 * each chosen row into one reused buffer and writes that row at once, calling rowWritten after
 * each.
 */
#include "csv_export.h"

#include "exclusive_file.h"
#include "windows1252.h"

#include "device/history/register_list_model.h"

#include "app/texts.h"

namespace koravin {

namespace {
constexpr qsizetype kMaxHeadingLength = 1023;
} // namespace

void WriteRegisterCsv(ExclusiveFile& file, const RegisterListModel& model,
                      const std::vector<int>& columnOrder, const std::vector<int>* rows,
                      const std::function<void()>& rowWritten) {
    std::string line;
    for (std::size_t i = 0; i < columnOrder.size(); ++i) {
        if (i > 0)
            line += ';';
        line += ToWindows1252(model.Heading(columnOrder[i]).left(kMaxHeadingLength));
    }
    line += '\n';
    file.Write(line);

    // The four error texts are converted once and passed to every cell.
    const ErrorTexts texts{ToWindows1252(LoadText(10058)), ToWindows1252(LoadText(10059)),
                           ToWindows1252(LoadText(10060)), ToWindows1252(LoadText(10061))};
    TimeStampFormatter times;
    // Each line is formatted straight into a buffer that holds the longest possible line.
    std::vector<char> buffer(columnOrder.size() * (MaxCellLength(texts) + 1) + 1);
    const int count = rows ? static_cast<int>(rows->size()) : model.rowCount();
    for (int k = 0; k < count; ++k) {
        // With rows given, k is a position in that vector and the model row is the index stored
        // there.
        const RegisterRow& row = model.Row(rows ? (*rows)[static_cast<std::size_t>(k)] : k);
        char* out = buffer.data();
        for (std::size_t i = 0; i < columnOrder.size(); ++i) {
            if (i > 0)
                *out++ = ';';
            out = WriteCellText(row, columnOrder[i], texts, times, out);
        }
        *out++ = '\n';
        file.Write(std::string_view(buffer.data(), static_cast<std::size_t>(out - buffer.data())));
        if (rowWritten)
            rowWritten();
    }
}

} // namespace koravin
