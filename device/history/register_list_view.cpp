#include "register_list_view.h"

#include "register_list_accessible.h"

namespace koravin {

RegisterListView::RegisterListView(QWidget* parent) : QTableView(parent) {
    // Before anything asks for the view's accessible interface.
    InstallRegisterListAccessibility();
}

} // namespace koravin
