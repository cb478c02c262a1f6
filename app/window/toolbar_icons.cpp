/*
 * Finds embedded SVG text by exact name and renders it through wxBitmapBundle; an unknown name
 * gives an empty bundle, which callers can hold like a filled one.
 */
#include "app/window/toolbar_icons.h"

#include <cstring>

namespace kx::app {

static const char* FindSource(const char* name) {
    for (size_t i = 0; i < kIconSourceCount; ++i)
        if (std::strcmp(kIconSources[i].name, name) == 0) return kIconSources[i].svg;
    return nullptr;
}

wxBitmapBundle ToolbarIcon(const char* name, int size) {
    const char* svg = name ? FindSource(name) : nullptr;
    return svg ? wxBitmapBundle::FromSVG(svg, wxSize(size, size)) : wxBitmapBundle();
}

wxIconBundle AppIconBundle() {
    wxIconBundle icons;
    const char* svg = FindSource("kestrix");
    if (!svg) return icons;
    wxBitmapBundle bundle = wxBitmapBundle::FromSVG(svg, wxSize(24, 24));
    // Each size is drawn from the SVG itself, not scaled from the 24-pixel bitmap.
    for (int size : {16, 24, 32, 48, 64, 128}) {
        wxIcon icon;
        icon.CopyFromBitmap(bundle.GetBitmap(wxSize(size, size)));
        icons.AddIcon(icon);
    }
    return icons;
}

}  // namespace kx::app
