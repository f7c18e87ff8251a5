/*
 * Builds the register list's context menu from a static table in which each entry gives a command
 * number, a text number and an object name, with command 0 marking a separator. Each action stores
 * its command as data, and ListCommandOf reads it back.
 */
#include "register_list_menu.h"

#include "app/texts.h"

#include <QAction>
#include <QMenu>

namespace koravin {

namespace {
struct MenuEntry {
    int command; // 0: a separator
    int text;
    const char* objectName;
};
constexpr MenuEntry kEntries[] = {
    {ListCommand::DeleteAll, 10073, "actionDeleteList"},
    {ListCommand::SaveAll, 10074, "actionSaveList"},
    {0, 0, nullptr},
    {ListCommand::DeleteMarked, 10075, "actionDeleteMarked"},
    {ListCommand::SaveMarked, 10076, "actionSaveMarked"},
    {0, 0, nullptr},
    {ListCommand::HideReserve, 10077, "actionHideReserve"},
    {ListCommand::ShowReserve, 10078, "actionShowReserve"},
    {0, 0, nullptr},
    {ListCommand::ShowTrend, 10200, "actionShowTrend"},
};
} // namespace

void FillRegisterListMenu(QMenu& menu) {
    for (const MenuEntry& entry : kEntries) {
        if (entry.command == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(LoadText(entry.text));
        action->setObjectName(QLatin1String(entry.objectName));
        // ListCommandOf reads this back with toInt.
        action->setData(entry.command);
    }
}

int ListCommandOf(const QAction* action) {
    // A null action, as when the menu is dismissed, gives 0, which no command uses.
    return action ? action->data().toInt() : 0;
}

} // namespace koravin
