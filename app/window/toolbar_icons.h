// The main window's own icons, drawn as SVG (resources/icons/make_icons.py)
// and embedded, so toolbar buttons are sharp at every scale.
#pragma once
#include <cstddef>

#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

namespace kx::app {

struct IconSource {
    const char* name;
    const char* svg;
};
extern const IconSource kIconSources[];
extern const size_t kIconSourceCount;

// An icon by name ("extract"), `size` pixels wide at scale 1: 24 on the
// toolbar. A bitmap taken from the bundle keeps that size on the screen.
wxBitmapBundle ToolbarIcon(const char* name, int size = 24);
// The program's window icon in the usual sizes.
wxIconBundle AppIconBundle();

}  // namespace kx::app
