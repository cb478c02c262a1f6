// "Confirm File Overwrite", the question of an extraction that meets a file
// already on disk.
#pragma once
#include <cstdint>

#include <wx/dialog.h>

#include "app/operation/overwrite_logic.h"

namespace kx::app {

// Button ids of the overwrite question; ShowModal returns one of them.
enum : int { kOverwriteButtonYesToAll = 20001 };

class OverwriteDialog : public wxDialog {
public:
    OverwriteDialog(wxWindow* parent, const OverwriteTexts& texts);
};

// The overwrite question for one file, as the engine's ConfirmOverwrite
// answers it (Cancel also sets UnzipAbortFlag).
int AskOverwrite(wxWindow* parent, const char* name, uint64_t existingSize, int64_t existingTime, uint32_t entrySize,
                 int year, int month, int day, int hour, int minute);

}  // namespace kx::app
