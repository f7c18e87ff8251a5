/*
 * Builds the register window on the stack, so it lives only for the modal run inside this call.
 */
#include "register_window_opener.h"

#include "register_window.h"

namespace koravin {

DeviceWindowResult OpenRegisterWindow(const DeviceWindowRequest& request,
                                      QProgressBar* mainProgress, QWidget* parent) {
    RegisterWindow window(request, mainProgress, parent);
    const int result = window.exec();
    // Device is read after exec returns, before the window is destroyed at the end of the call.
    return {result, window.Device()};
}

} // namespace koravin
