#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace koravin {

// A control disabled for bus work loses the focus to the next control (Qt moves it on). Once the
// control is enabled again the focus goes back to it, unless the technician moved it meanwhile:
// Enter on "Start" leaves the focus on "Start" for the next Enter.
class FocusKeeper {
public:
    // Runs `change`, which enables or disables controls of `window`.
    void Change(QWidget& window, const std::function<void()>& change);

private:
    QPointer<QWidget> m_left;    // the disabled control that had the focus
    QPointer<QWidget> m_movedTo; // where the focus went then
};

} // namespace koravin
