#pragma once

#include "app/tool_window.h"

#include <QTimer>

#include <map>
#include <memory>

class QAction;
class QMenu;

namespace Ui {
class TrendWindow;
}

namespace koravin {

class RegisterListModel;
class RingBufferPlot;
class TrendIndex;
class TrendPlot;
class TrendRowSource;

// The live trend of a register window's list: the curves over time in one tab, the ring buffer
// of the newest reading in the other. It reads the list's rows where they are and follows every
// change of the list.
class TrendWindow : public ToolWindow {
    Q_OBJECT

public:
    // The registers drawn at first: the current, its two moving averages and the frequency.
    static constexpr int kDefaultRegisters[] = {17, 18, 19, 22};

    // A window of its own, shown above parent and closed with it.
    TrendWindow(const RegisterListModel& list, QWidget* parent);
    ~TrendWindow() override;

    TrendPlot& Plot();
    RingBufferPlot& RingBuffer();
    // The menu of the registers drawn, one checkable entry each.
    QMenu& RegisterMenu() { return *m_registerMenu; }

    // "Als PNG speichern": the picture of the open tab, as it shows now.
    void ExportPicture();

protected:
    void SetTexts() override;
    void Place(const QRect& available, const QSize& frame) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateRegisterMenu();
    void ListChanged(bool rowsWentAway);
    void Refresh();

    std::unique_ptr<Ui::TrendWindow> m_ui;
    const RegisterListModel& m_list;
    std::unique_ptr<TrendRowSource> m_rows;
    std::unique_ptr<TrendIndex> m_index;
    QMenu* m_registerMenu = nullptr;
    QMenu* m_ringBufferMenu = nullptr;
    std::map<int, QAction*> m_registerActions;
    QTimer m_refresh; // gathers the list's changes into one redraw
};

} // namespace koravin
