/*
 * A table view that installs the monitor's accessible table when it is created.
 */
#include "traffic_table_view.h"

#include "traffic_table_accessible.h"

namespace koravin {

TrafficTableView::TrafficTableView(QWidget* parent) : QTableView(parent) {
    InstallTrafficTableAccessibility();
}

} // namespace koravin
