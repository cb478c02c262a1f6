// The program's settings: every value of the "Settings" section with its
// type and default, read once at start-up and written back at exit, in one
// fixed order. A value that is missing or of the wrong type takes its
// default; nothing checks that a value read makes sense.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/run_folders.h"
#include "app/shell/setting_lists.h"
#include "crypto/signature_settings.h"

namespace kx::app {

inline constexpr const char* kSettingsSection = crypto::setting::kSection;
inline constexpr size_t kMaxExtractToDirs = 10;

// Members carry the stored value names.
struct Settings {
    std::string UserDataDir;
    std::string PublicKeyRecFile, EncounterRecFile, SigFolder, DefKeyID;
    std::string DefFileOpenDir, DefFileNewDir;
    int32_t FileOpenFltrIdx = 1;
    std::string DefAddDir, DefRecoverDir, preloadExts, AddNotaryDir, DefSaveEntryDir, DownloadDir;
    int32_t DownloadOverwrite = 0;
    std::string SaveAsDir;
    int32_t SaveAsOptionMask = 0, SrchShowZIP_KXE = 3, g_pathradio = 1, g_adchkoptions = 0;
    std::string DefTextModeExts = crypto::kDefaultTextModeExts;  // kept in small letters
    std::string DefCaddress, DefCemail, DefCfax, DefCname, DefCphone;
    std::string DefAddress, DefEmail, DefFax, DefPhone, DefUrllist, DefWebpage, Defname;
    int32_t lastWndpos_X = 25, lastWndpos_Y = 25;
    std::string lastWndsize;  // "WIDTHxHEIGHT" of the main window at exit; empty: the default size
    std::string g_defviewer;
    std::vector<std::string> viewerArray;  // "viewerArrayStr"
    std::vector<std::string> urlArray;     // "urlArrayStr"
    int32_t lasturlselected = 0;
    CustomFilterBuffer CustFilter{"All files (*)\n*"};  // "CustFilterStr"
    std::vector<std::string> ExtractToDirs;  // "n_ExtractToDir", "ExtractToDir%d"; most recent first
    std::string DefInputDir;
    int32_t SortType = 7;
    int32_t ZipThreads = 0;  // threads compressing for Add: 0 one per core, 1 the writer alone
    int32_t WizardRadio = 0;
    int32_t g_bStartWithWizard = 0;
};

// The maker's web address offered by Get File From Web.
inline constexpr const char* kMakerUrl = "http://www.ostrevin.example";

// Every default, with the folder defaults taken from `folders` (its
// UserDataDir settled already).
Settings DefaultSettings(const RunFolders& folders);

// The default viewer: the first text editor found on PATH, else xdg-open.
std::string DefaultViewer();

// Reads the values of the start-up pass in their order, each with the value
// already in `s` as its default (the viewer list's default is the viewer
// read just before it); then makes DefInputDir the current folder.
// UserDataDir is read earlier (`ReadUserDataDir`), the wizard values later.
void ReadSettings(Settings& s);
std::string ReadUserDataDir(const std::string& def);
void ReadWizardSettings(Settings& s);  // "WizardRadio", "g_bStartWithWizard"

// Writes every value saved at exit, in order, as one change of the hive.
void WriteSettingsAtExit(const Settings& s);

// The values written at once when they change.
void WriteProgramFile(const std::string& program_file);     // "g_exefilename", every start
void WriteWindowPosition(int32_t x, int32_t y);             // "lastWndpos_X", "lastWndpos_Y"
void WriteStartWithWizard(int32_t value);                   // "g_bStartWithWizard"
void WriteDefInputDir(const std::string& folder);           // "DefInputDir", when a file is opened

}  // namespace kx::app
