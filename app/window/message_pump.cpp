#include "app/window/message_pump.h"

#include <wx/app.h>

namespace kx::app {

void PumpPendingMessages() {
    // Yield refuses to nest, so a pump inside a handler that was itself
    // reached from a pump returns at once instead of recursing.
    if (wxTheApp) wxTheApp->Yield(true);
}

}  // namespace kx::app
