// The verifier pane's three status pictures, drawn at start-up: good (a
// green tick), caution (an amber exclamation mark) and bad (a red cross).
#pragma once
#include <wx/bitmap.h>

#include "crypto/verify_on_open.h"

namespace kx::sign_ui {

// A null bitmap for kNone; the pictures' background is transparent, so the
// pane's colour shows around them.
wxBitmap PanePictureBitmap(crypto::PanePicture picture, int size);

}  // namespace kx::sign_ui
