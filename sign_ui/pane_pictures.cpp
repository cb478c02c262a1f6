/*
 * Builds the picture in two layers on a fully transparent canvas: a coloured triangle for caution
 * or a disc for the others, then a white mark stroked over it. The coordinates derive from the
 * size, so the mark scales with it. If no graphics context can be made, the caller gets the blank
 * canvas.
 */
#include "sign_ui/pane_pictures.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <memory>

namespace kx::sign_ui {

wxBitmap PanePictureBitmap(crypto::PanePicture picture, int size) {
    if (picture == crypto::PanePicture::kNone) return wxNullBitmap;
    wxImage image(size, size);
    image.InitAlpha();
    // InitAlpha starts out opaque, so the transparency is set pixel by pixel.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
    wxBitmap bitmap(image, 32);
    {
        // This scope ends the graphics context and then the DC before the bitmap is returned, so
        // the drawing is flushed and the bitmap is deselected.
        wxMemoryDC dc(bitmap);
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (!gc) return bitmap;
        const double s = size, w = s / 8;
        wxColour fill = picture == crypto::PanePicture::kGood      ? wxColour(0x2E, 0x9E, 0x44)
                        : picture == crypto::PanePicture::kCaution ? wxColour(0xE8, 0xA3, 0x17)
                                                                    : wxColour(0xC8, 0x2A, 0x2A);
        gc->SetBrush(wxBrush(fill));
        gc->SetPen(*wxTRANSPARENT_PEN);
        if (picture == crypto::PanePicture::kCaution) {
            wxGraphicsPath triangle = gc->CreatePath();
            triangle.MoveToPoint(s / 2, 1);
            triangle.AddLineToPoint(s - 1, s - 2);
            triangle.AddLineToPoint(1, s - 2);
            triangle.CloseSubpath();
            gc->FillPath(triangle);
        } else {
            gc->DrawEllipse(1, 1, s - 2, s - 2);
        }
        // Size 16 gives a pen of 2; size 20 gives w = 2.5, rounded to 3.
        gc->SetPen(wxPen(*wxWHITE, int(w + 0.5), wxPENSTYLE_SOLID));
        switch (picture) {
        case crypto::PanePicture::kGood:
            gc->StrokeLine(s * 0.27, s * 0.52, s * 0.44, s * 0.70);
            gc->StrokeLine(s * 0.44, s * 0.70, s * 0.74, s * 0.32);
            break;
        case crypto::PanePicture::kCaution:
            gc->StrokeLine(s / 2, s * 0.35, s / 2, s * 0.65);
            gc->StrokeLine(s / 2, s * 0.76, s / 2, s * 0.80);
            break;
        default:
            gc->StrokeLine(s * 0.32, s * 0.32, s * 0.68, s * 0.68);
            gc->StrokeLine(s * 0.68, s * 0.32, s * 0.32, s * 0.68);
            break;
        }
    }
    return bitmap;
}

}  // namespace kx::sign_ui
