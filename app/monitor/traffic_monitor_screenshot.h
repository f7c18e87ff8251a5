#pragma once

#include <QWidget>

#include <memory>

namespace koravin {

// The traffic monitor over a ring of its own, for the screenshots: a scan, the opening of a
// device and a cyclic reading on COM3, a few dozen transactions with every outcome among them,
// a damaged reply selected; without a bus.
std::unique_ptr<QWidget> MakeTrafficMonitorForScreenshot(QWidget* parent);

} // namespace koravin
