// The main program pellam.
#include <cstdlib>

#include "app/shell/command_line.h"
#include "app/shell/pellam_app.h"
#include "platform/program_info.h"

wxIMPLEMENT_APP_NO_MAIN(kx::app::CPellamApp);

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so no display is needed.
    int status = 0;
    if (kx::platform::AnswerInfoOption(argc, argv, "pellam", kx::app::kPellamUsage, status)) return status;
    kx::app::KeepRawArguments(argc, argv);
    // The window draws nothing with OpenGL, but GTK on X11 loads the GL
    // driver at start to choose its visuals; with a software driver that
    // is more than half the program's memory (about 50 of 100 MB). A
    // GDK_GL the user set is kept.
    setenv("GDK_GL", "disable", 0);
    return wxEntry(argc, argv);
}
