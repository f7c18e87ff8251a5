/*
 * Runs a register window modally, returning its result without showing it when the opening ends
 * it.
 */
#include "register_window_opener.h"

#include "register_window.h"

namespace koravin {

int OpenRegisterWindow(const DeviceWindowRequest& request, QProgressBar* mainProgress,
                       QWidget* parent) {
    RegisterWindow window(request, mainProgress, parent);
    if (!window.RunOpeningSequence())
        return window.result();
    return window.exec();
}

} // namespace koravin
