/*
 * Empties folders, and removes them on request, once the path has passed a check. EmptyFolder runs
 * EmptyFolderRefusal itself each time, so its callers cannot skip the test, and it shows the
 * refusal before returning false.
 */
#include "app/checkout/empty_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/shell/app_title.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"

namespace kx::app {

namespace fs = std::filesystem;
namespace pf = kx::platform;

namespace {

// The folder as it really is on disk, so that "/home/u/." or a link to the
// home folder is recognised.
fs::path Resolved(const std::string& path) {
    std::error_code ec;
    // weakly_canonical follows links in the part of the path that exists and only tidies the rest,
    // so the folder need not exist yet.
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? fs::path(path).lexically_normal() : p;
}

bool IsHomeFolder(const fs::path& p) {
    const char* home = std::getenv("HOME");
    // With HOME unset or empty, no folder counts as the home folder.
    if (!home || !*home) return false;
    return Resolved(home) == p;
}

void Refuse(const std::string& text, const std::string& title) {
    pf::Prompt p;
    p.text = text;
    p.title = title;
    p.icon = pf::PromptIcon::Error;
    p.task_modal = true;
    pf::CurrentPrompter().Ask(p);
}

}  // namespace

std::string EmptyFolderRefusal(const std::string& path) {
    if (path.empty() || path[0] != '/') return pf::VisibleText(path) + " is not a valid FULL path.";
    const fs::path p = Resolved(path);
    if (p == p.root_path() || IsHomeFolder(p))
        return "Invalid folder: " + pf::VisibleText(path) + ".\nYou cannot specify the root folder or your home folder.";
    return {};
}

bool EmptyFolder(const std::string& path) {
    const std::string refusal = EmptyFolderRefusal(path);
    if (!refusal.empty()) {
        Refuse(refusal, path.empty() || path[0] != '/' ? "Error" : kAppTitle);
        return false;
    }
    pf::DeleteFolderContents(path);
    return true;
}

void EmptyAndRemoveFolder(const std::string& path) {
    // rmdir removes only an empty folder, so one that still holds files that could not be deleted
    // stays.
    if (EmptyFolder(path)) ::rmdir(path.c_str());
}

}  // namespace kx::app
