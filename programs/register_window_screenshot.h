#pragma once

#include <QWidget>

#include <memory>

namespace koravin {

// The register window as a technician sees it after a few readings, for the screenshots: the
// settings and identification of a sample device and a short register list, without a bus.
std::unique_ptr<QWidget> MakeRegisterWindowForScreenshot(QWidget* parent);

} // namespace koravin
