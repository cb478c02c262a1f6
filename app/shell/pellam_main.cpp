// The main program pellam.
#include "app/shell/command_line.h"
#include "app/shell/pellam_app.h"
#include "platform/program_info.h"

wxIMPLEMENT_APP_NO_MAIN(kx::app::CPellamApp);

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so no display is needed.
    int status = 0;
    if (kx::platform::AnswerInfoOption(argc, argv, "pellam", kx::app::kPellamUsage, status)) return status;
    kx::app::KeepRawArguments(argc, argv);
    return wxEntry(argc, argv);
}
