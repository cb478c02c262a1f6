// The main window. Here: where it opens, its size and its title; the
// document, list, commands and toolbar build on it.
#pragma once

#include <wx/frame.h>

#include <string>

namespace kx::app {

inline constexpr int kMainWindowWidth = 502;
inline constexpr int kMainWindowHeight = 386;

struct WindowPosition {
    int x, y;
};
// Each new window opens 25 pixels below and to the right of the last one,
// starting again at 25 on an axis where it would reach past the desktop's
// right edge (x + 527) or bottom edge (y + 436).
WindowPosition NextWindowPosition(int last_x, int last_y, int desktop_right, int desktop_bottom);

// "PATH - Kestrix", or "Kestrix" while no file is open.
std::string MainWindowTitle(const std::string& current_file_path);

class CMainFrame : public wxFrame {
public:
    // Opens at `position` with the fixed size.
    explicit CMainFrame(WindowPosition position);

    const std::string& CurrentFilePath() const { return current_file_path_; }
    void SetCurrentFilePath(const std::string& path) { current_file_path_ = path; }
    void RefreshTitle();

private:
    std::string current_file_path_;
};

}  // namespace kx::app
