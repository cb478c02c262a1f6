/*
 * Carries out one removal in a fixed order. The script must open and begin with a "Name:" line,
 * and the user must agree before anything is touched, so each early return leaves product and
 * script as they were. After that the same open stream serves the installation pass, the optional
 * pass for user settings and the reading of the folder list. Only then is it closed and the script
 * deleted, because a folder that still holds the script is not empty and cannot be removed.
 */
#include "uninstall/uninstaller.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/desktop_integration.h"
#include "uninstall/uninstall_script.h"

namespace kx {

using platform::Prompt;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

// Appended directly to a path in both error messages; the leading line feed ends the path's line.
const char kCannotRemove[] =
    "\nThe program cannot be removed by this uninstallation\n"
    "program. You should remove the program manually.";

void ShowError(platform::Prompter& prompter, const std::string& text, const std::string& title) {
    prompter.Ask(Prompt{text, title, PromptButtons::Ok, PromptIcon::Error});
}

// Only an explicit Yes counts as consent; whatever else the prompter returns is treated as a
// refusal.
bool AskYesNo(platform::Prompter& prompter, const std::string& text, const std::string& title, PromptIcon icon) {
    return prompter.Ask(Prompt{text, title, PromptButtons::YesNo, icon, PromptAnswer::No}) == PromptAnswer::Yes;
}

std::string RemoveQuestion(const std::string& name) {
    return "This uninstallation program will remove the program:\n\"" + name +
           "\"\nAfter removing this program, you will not be able to use it any more.\n\n"
           "ARE YOU SURE YOU WANT TO REMOVE THIS PROGRAM?\n";
}

// The text speaks of the program files as already removed, so it fits only after the installation
// pass.
std::string UserSettingsQuestion(const std::string& name) {
    return "The uninstallation program has removed the program files and general registry entries of the "
           "application program:\n\"" + name +
           "\"\nHowever, the user preference settings are not removed yet.\n\n"
           "Do you want to remove the user preference settings?\n\n"
           "Note: If you answer \"Yes\" here, all your preference settings for this program will be removed. "
           "If you answer \"No\", these settings will be retained and they will become the default settings "
           "when you later re-install this program or install an updated version.\n\n"
           "In any case, the files created by the user after the installation, such as signature files, notary "
           "certificates and the Trusted List, will not be removed. In addition, the main program directory and "
           "some subdirectories that may contain user files are not removed either. You may manually remove "
           "these files and directories if you are sure you will not need them later.";
}

// The four-iterator form of std::equal yields false for different lengths instead of reading past
// the shorter string. The casts are needed because tolower is undefined for negative char values.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// "Deinst.lst" in the current folder. The setup writes "deinst.lst", and the
// format's file names compare without regard to case, which a Linux folder
// does not do by itself: another spelling present here is taken instead.
std::string DefaultScriptPath() {
    const std::string name = "Deinst.lst";
    std::error_code ec;
    // The link itself is examined, so even a dangling link of this name counts as present. A
    // status error other than "not found" also keeps the plain name, and the later fopen then
    // reports the problem.
    if (std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::not_found) return name;
    std::vector<std::string> spellings;
    // If the folder cannot be listed, the iterator equals the end at once and the plain name is
    // returned.
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        std::string found = entry.path().filename().string();
        if (SameIgnoringCase(found, name)) spellings.push_back(found);
    }
    // Folder order is unspecified; sorting makes the choice repeatable. With "deinst.lst" and
    // "DEINST.LST" present, the latter wins, as capitals sort first.
    std::sort(spellings.begin(), spellings.end());
    return spellings.empty() ? name : spellings.front();
}

// The installation's folder lines; the folder holding the script itself can
// only go once the script is deleted.
std::vector<std::string> InstallationFolders(std::FILE* script) {
    std::vector<std::string> folders;
    std::string line;
    // Earlier reads have moved the stream, so it goes back to the start, which also clears its
    // end-of-file state.
    if (std::fseek(script, 0, SEEK_SET) != 0) return folders;
    // On a line shorter than five characters compare looks at what is there and reports a
    // difference, so substr(5) is reached only behind a full tag.
    while (ReadScriptLine(line, script))
        if (line.compare(0, 5, "Dire:") == 0) folders.push_back(line.substr(5));
    return folders;
}

}  // namespace

std::string ArgumentText(int argc, const char* const* argv) {
    // With the arguments "--", "-old", "x.lst" the result is "-old x.lst"; a "--" in any later
    // place stays part of the path.
    const int first = argc > 1 && std::string(argv[1]) == "--" ? 2 : 1;
    std::string text;
    for (int i = first; i < argc; ++i) {
        if (i > first) text += ' ';
        text += argv[i];
    }
    return text;
}

void RunUninstaller(const std::string& argument_text, platform::Prompter& prompter, const HandOver& hand_over) {
    // A relative path is used again for the hand-over and the deletion, so the current folder must
    // not change during the run.
    const std::string path = argument_text.empty() ? DefaultScriptPath() : argument_text;

    std::FILE* script = std::fopen(path.c_str(), "r");
    if (!script) {
        ShowError(prompter, "Cannot open Uninstallation Script File:\n" + path + kCannotRemove,
                  "Cannot Open Uninstallation Script File");
        return;
    }

    std::string line;
    // An empty file is refused here as well, since its first read already fails.
    if (!ReadScriptLine(line, script) || line.compare(0, 5, "Name:") != 0) {
        // The misspelt "readingg" is the message's own text.
        ShowError(prompter, "Error readingg Uninstallation Script File:\n" + path + kCannotRemove,
                  "Error reading Uninstallation Script File");
        std::fclose(script);
        return;
    }
    const std::string name = line.substr(5);

    if (!AskYesNo(prompter, RemoveQuestion(name), "Uninstalling " + name, PromptIcon::Error)) {
        std::fclose(script);
        return;
    }
    RemoveScriptEntries(script, kInstallationSet);
    // Calling an empty std::function would throw, hence the test. The path is passed in absolute,
    // normalised form: "./a/../Deinst.lst" in /opt/x becomes "/opt/x/Deinst.lst". The script still
    // exists at this moment.
    if (hand_over) hand_over(std::filesystem::absolute(path).lexically_normal().string());
    platform::RefreshDesktopDatabases();

    // Answering No keeps the settings, yet the script that lists them is deleted below all the
    // same.
    if (AskYesNo(prompter, UserSettingsQuestion(name), "Removing User Preference Settings?", PromptIcon::Question))
        RemoveScriptEntries(script, kUserSet);

    const std::vector<std::string> folders = InstallationFolders(script);
    std::fclose(script);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::unlink(path.c_str());
    // A second try at the folders the script kept from being empty, in the listed order.
    for (const std::string& folder : folders) ::rmdir(folder.c_str());
}

}  // namespace kx
