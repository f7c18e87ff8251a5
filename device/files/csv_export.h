#pragma once

#include <functional>
#include <vector>

namespace koravin {

class ExclusiveFile;
class RegisterListModel;

// Writes the register list as CSV: Windows-1252, fields separated by ";" and never quoted, each
// line ending in a bare line feed. First the 76 headings, then one line per row, each in the
// given column order (logical indexes in display order). rows: indexes from the top down, or
// nullptr for all rows. rowWritten is called after each row. Cells are formatted as they are
// written; the file is never held in memory.
void WriteRegisterCsv(ExclusiveFile& file, const RegisterListModel& model,
                      const std::vector<int>& columnOrder, const std::vector<int>* rows,
                      const std::function<void()>& rowWritten);

} // namespace koravin
