#pragma once

#include <QTableView>

namespace koravin {

// The traffic monitor's table. For assistive technology it has an accessible table of its own
// (traffic_table_accessible.h): while it follows a full ring, rows come at the bottom and leave
// at the top many times a second, and a screen reader that has read the table must not make
// each of them cost more.
class TrafficTableView : public QTableView {
    Q_OBJECT

public:
    explicit TrafficTableView(QWidget* parent = nullptr);
};

} // namespace koravin
