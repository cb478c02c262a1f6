// The main program pellam.
#include "app/shell/pellam_app.h"

wxIMPLEMENT_APP_NO_MAIN(kx::app::CPellamApp);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
