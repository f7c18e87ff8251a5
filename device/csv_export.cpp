/*
 * Writes the register list as semicolon-separated Windows-1252 text. It writes one heading line in
 * the given column order, then one line per row, covering either every model row or only the model
 * rows indexed by rows. rowWritten runs after each row is written, so a caller can follow the
 * progress.
 */
#include "csv_export.h"

#include "exclusive_file.h"
#include "register_list_model.h"
#include "windows1252.h"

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
        // Each heading is cut to 1023 characters before conversion.
        line += ToWindows1252(model.Heading(columnOrder[i]).left(kMaxHeadingLength));
    }
    line += '\n';
    file.Write(line);

    // The four error texts are loaded and converted once, not once per cell.
    const ErrorTexts texts{ToWindows1252(LoadText(10058)), ToWindows1252(LoadText(10059)),
                           ToWindows1252(LoadText(10060)), ToWindows1252(LoadText(10061))};
    TimeStampFormatter times;
    const int count = rows ? static_cast<int>(rows->size()) : model.rowCount();
    for (int k = 0; k < count; ++k) {
        const RegisterRow& row = model.Row(rows ? (*rows)[static_cast<std::size_t>(k)] : k);
        line.clear();
        for (std::size_t i = 0; i < columnOrder.size(); ++i) {
            if (i > 0)
                line += ';';
            AppendCellText(row, columnOrder[i], texts, times, line);
        }
        line += '\n';
        file.Write(line);
        if (rowWritten)
            rowWritten();
    }
}

} // namespace koravin
