// The document kind bits and the command-enable words computed from them.
// Plain logic: the main window feeds it the current state on every idle
// pass and enables its menu items and toolbar buttons from the result.
#pragma once
#include <cstdint>

namespace kx::app {

// DocFlags: what the current document is. All cleared when a new file
// starts loading.
enum DocFlag : uint32_t {
    kDocLoaded = 0x001,        // a document is loaded (verification succeeded)
    kDocZip = 0x002,           // the listed file is a ZIP archive
    kDocSigned = 0x004,        // carries a valid-format signature
    kDocExe = 0x008,           // the file name ends in ".exe"
    kDocSignedAttrs = 0x010,   // the signature records the file's name, size and time
    kDocCertified = 0x020,     // the signature is certified
    kDocNewArchive = 0x040,    // a new archive that has no file yet
    kDocPlain = 0x080,         // neither signed nor encrypted: the list reads the file itself
    kDocDecrypted = 0x100,     // the list reads the decrypted copy
    kDocDamaged = 0x200,       // begins or ends as a ZIP archive but cannot be listed: Test says why
};

// Frame word bits.
enum FrameEnable : uint32_t {
    kFrameNew = 0x01,
    kFrameOpen = 0x02,     // Open, Get File From Web, dropped files
    kFrameSaveAs = 0x04,   // Save As, Properties, Create Shortcut
    kFrameFind = 0x08,
};

// View word bits.
enum ViewEnable : uint32_t {
    kViewAdd = 0x001,
    kViewDelete = 0x002,
    kViewExtract = 0x004,
    kViewView = 0x008,     // View/Run, View with Kestrix
    kViewSelectAll = 0x010,
    kViewInvert = 0x020,
    kViewTest = 0x040,
    kViewCheckout = 0x080,
    kViewInstall = 0x100,
    kViewRunSfx = 0x200,
    kViewUnsign = 0x400,
    kViewAbort = 0x800,
};

struct EnableInputs {
    bool busy = false;
    bool loading = false;
    uint32_t docFlags = 0;
    bool anySelected = false;   // at least one list row is selected
    bool hasInstaller = false;  // the listing met setup.exe or install.exe
};

struct EnableWords {
    uint32_t frame = 0;
    uint32_t view = 0;
    bool operator==(const EnableWords&) const = default;
};

EnableWords ComputeEnableWords(const EnableInputs& in);

// Which of the toolbar's switchable buttons are shown.
struct ToolbarVisibility {
    bool extract = true;
    bool unsign = false;
    bool checkout = true;
    bool install = false;
    bool runSfx = false;
    bool operator==(const ToolbarVisibility&) const = default;
};

ToolbarVisibility ComputeToolbarVisibility(uint32_t docFlags, const EnableWords& words);

}  // namespace kx::app
