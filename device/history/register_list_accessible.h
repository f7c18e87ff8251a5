#pragma once

namespace koravin {

// Makes the register list's view (RegisterListView) answer assistive technology through an
// accessible table of its own; calling it again does nothing.
//
// Qt's accessible table keeps a persistent model index for every cell a screen reader has asked
// for, and each row inserted at the top moves all of them through the model's hash of persistent
// indexes, whose key (Qt 6.4's qHash of a model index) crowds neighbouring cells together: once
// the cells of a few hundred rows were read, one insertion takes seconds. Here a cell knows its
// row by its distance from the bottom of the list, which readings inserted at the top leave as
// it is, so an insertion costs the same however much was read. Cells, headers, the current row
// and the selection read as with Qt's table, under the same child numbers that the view gives
// its accessibility events.
void InstallRegisterListAccessibility();

} // namespace koravin
