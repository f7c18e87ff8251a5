#pragma once

#include <QWidget>

#include <memory>

namespace koravin {

// The trend window over a quarter of an hour of readings, for the screenshots: the current with
// its averages and the frequency, a dropout of a few seconds, the ring buffer of the newest
// reading; without a bus.
std::unique_ptr<QWidget> MakeTrendWindowForScreenshot(QWidget* parent);

} // namespace koravin
