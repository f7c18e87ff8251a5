#include "register_window_opener.h"

#include "register_window.h"

namespace koravin {

DeviceWindowResult OpenRegisterWindow(const DeviceWindowRequest& request,
                                      QProgressBar* mainProgress, QWidget* parent) {
    RegisterWindow window(request, mainProgress, parent);
    const int result = window.RunOpeningSequence() ? window.exec() : window.result();
    return {result, window.Session().Device()};
}

} // namespace koravin
