/*
 * Staggers a new main window against the last one and builds its title, which leads with the
 * current file's path when there is one.
 */
#include "app/main_frame.h"

#include "app/startup.h"

namespace kx::app {

WindowPosition NextWindowPosition(int last_x, int last_y, int desktop_right, int desktop_bottom) {
    WindowPosition p{last_x + 25, last_y + 25};
    // The axes wrap separately: for last_y 320 and bottom 768, 345 + 436 is 781, so y restarts at
    // 25.
    if (desktop_bottom < p.y + 436) p.y = 25;
    if (desktop_right < p.x + 527) p.x = 25;
    return p;
}

std::string MainWindowTitle(const std::string& current_file_path) {
    if (current_file_path.empty()) return kAppTitle;
    return current_file_path + " - " + kAppTitle;
}

CMainFrame::CMainFrame(WindowPosition position)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kAppTitle), wxPoint(position.x, position.y),
              wxSize(kMainWindowWidth, kMainWindowHeight)) {}

void CMainFrame::RefreshTitle() { SetTitle(wxString::FromUTF8(MainWindowTitle(current_file_path_))); }

}  // namespace kx::app
