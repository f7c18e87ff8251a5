#pragma once

namespace koravin {

// Makes the traffic monitor's table (TrafficTableView over a TrafficTableModel) answer assistive
// technology through an accessible table of its own; calling it again does nothing.
//
// Qt's accessible table keeps a persistent model index for every cell a screen reader has asked
// for and renumbers its whole cache at every change of the rows, so a monitor that follows a full
// ring (a row in at the bottom, one out at the top, each refresh) costs more the more was read.
// Here a cell knows its row by the number of its transaction, which neither change touches: a row
// that leaves takes only its own cells with it. Cells, headers, the current row and the selection
// read as with Qt's table, under the same child numbers that the view gives its events.
void InstallTrafficTableAccessibility();

} // namespace koravin
