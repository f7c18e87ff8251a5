#pragma once

#include "trend_decimation.h"

#include "device/history/register_list_model.h"

namespace koravin {

// The register list's rows as the trend reads them, oldest first: the list keeps its newest row at
// index 0.
class RegisterListTrendRows final : public TrendRowSource {
public:
    explicit RegisterListTrendRows(const RegisterListModel& list) : m_list(list) {}
    std::size_t RowCount() const override { return static_cast<std::size_t>(m_list.rowCount()); }
    const RegisterRow& RowAt(std::size_t oldestFirst) const override {
        return m_list.Row(m_list.rowCount() - 1 - static_cast<int>(oldestFirst));
    }

private:
    const RegisterListModel& m_list;
};

} // namespace koravin
