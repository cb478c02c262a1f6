// Lets the window handle what is waiting (paints, clicks on Abort, a close
// request) from inside a long operation on the user-interface thread.
#pragma once

namespace kx::app {

void PumpPendingMessages();

}  // namespace kx::app
