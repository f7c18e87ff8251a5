#pragma once

#include <QTableView>

namespace koravin {

// The register list's view. For assistive technology it has an accessible table of its own
// (register_list_accessible.h): readings arrive at the top many times a second, and a screen
// reader that has read the list must not make each arrival cost more.
class RegisterListView : public QTableView {
    Q_OBJECT

public:
    explicit RegisterListView(QWidget* parent = nullptr);
};

} // namespace koravin
