#pragma once

class QAction;
class QMenu;

namespace koravin {

// The commands of the register list's context menu.
namespace ListCommand {
constexpr int DeleteAll = 32772;
constexpr int SaveAll = 32773;
constexpr int DeleteMarked = 32779;
constexpr int SaveMarked = 32780;
constexpr int HideReserve = 32781;
constexpr int ShowReserve = 32782;
constexpr int ShowTrend = 32790;
} // namespace ListCommand

// Fills the context menu: delete list, save list, separator, delete marked, save marked,
// separator, hide reserve, show reserve, separator, show trend, in the current language. Each
// action carries its command number as data.
void FillRegisterListMenu(QMenu& menu);

// The command number of a chosen action; 0 for none.
int ListCommandOf(const QAction* action);

} // namespace koravin
