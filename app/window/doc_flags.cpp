/*
 * Turns the document's flags into the enable words, and those words into the choice of toolbar
 * buttons. ComputeEnableWords has to run first, since ComputeToolbarVisibility reads its view
 * word.
 */
#include "app/window/doc_flags.h"

namespace kx::app {

EnableWords ComputeEnableWords(const EnableInputs& in) {
    EnableWords w;
    if (in.busy) {
        w.view = kViewAbort;  // only Abort while an operation runs
        return w;
    }
    if (!in.loading) w.frame = kFrameNew | kFrameOpen | kFrameFind;
    if (in.docFlags & kDocLoaded) {
        w.frame |= kFrameSaveAs;
        // The ZIP test comes first, so an archive with signed attributes keeps the archive
        // commands and gains Unsign.
        if (in.docFlags & kDocZip) {
            w.view = kViewAdd | kViewExtract | kViewView | kViewSelectAll | kViewInvert | kViewTest |
                     kViewCheckout;
            if (in.anySelected) w.view |= kViewDelete;
            if (in.hasInstaller) w.view |= kViewInstall;
            if (in.docFlags & kDocSignedAttrs) w.view |= kViewUnsign;
        } else if (in.docFlags & kDocNewArchive) {
            w.view = kViewAdd;
        } else if (in.docFlags & kDocSignedAttrs) {
            w.view = kViewExtract | kViewView | kViewUnsign;
        } else {
            w.view = kViewView;
        }
        // Stands after the branches so that a damaged file, which otherwise gets only View, can
        // still be tested.
        if (in.docFlags & kDocDamaged) w.view |= kViewTest;
        if (in.docFlags & kDocExe) w.view |= kViewRunSfx;
    }
    return w;
}

ToolbarVisibility ComputeToolbarVisibility(uint32_t docFlags, const EnableWords& words) {
    const bool zip = docFlags & kDocZip;
    const bool unsign = words.view & kViewUnsign;
    const bool install = words.view & kViewInstall;
    const bool runSfx = words.view & kViewRunSfx;
    ToolbarVisibility v;
    v.extract = !(!zip && unsign);
    v.unsign = !zip && unsign;
    // Exactly one of these three is shown; when both an installer and an .exe are present, Run SFX
    // wins.
    v.checkout = !(install || runSfx);
    v.install = install && !runSfx;
    v.runSfx = runSfx;
    return v;
}

}  // namespace kx::app
