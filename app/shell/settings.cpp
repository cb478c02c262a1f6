// One table lists the values in their order with how each is read and
// written, so that the start-up pass and the exit pass cannot drift apart.
#include "app/shell/settings.h"

#include "crypto/encounter.h"
#include "crypto/keyfile.h"
#include "crypto/signature_settings.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace kx::app {

namespace pf = kx::platform;
namespace cs = kx::crypto::setting;

namespace {

// ReadField and WriteField switch on the kind without a default case, so a new kind needs a case
// in both or its values are silently skipped.
enum class Kind {
    Text,          // REG_SZ
    Int,           // REG_DWORD
    LowerText,     // REG_SZ, made lower case when read and before written
    ItemList,      // REG_SZ with "\n"-terminated items
    Filter,        // REG_SZ held as the custom filter buffer
    ExtractDirs,   // "n_ExtractToDir" and "ExtractToDir%d"
};

// The kind decides which member pointer is followed, without a null check: Text and LowerText rows
// must set `text`, Int rows `number`, ItemList rows `list`. Filter and ExtractDirs rows leave the
// three null, as their cases name the Settings member themselves.
struct Field {
    const char* name;
    Kind kind;
    bool read_at_startup;  // in the start-up pass (others are read elsewhere)
    bool written_at_exit;
    std::string Settings::*text = nullptr;
    int32_t Settings::*number = nullptr;
    std::vector<std::string> Settings::*list = nullptr;
};

Field T(const char* n, std::string Settings::*m, bool read = true, bool exit = true) {
    return {n, Kind::Text, read, exit, m};
}
Field I(const char* n, int32_t Settings::*m, bool read = true, bool exit = true) {
    return {n, Kind::Int, read, exit, nullptr, m};
}
Field L(const char* n, std::vector<std::string> Settings::*m) { return {n, Kind::ItemList, true, true, nullptr, nullptr, m}; }

// Built on the first call and shared by both passes. Row order matters for g_defviewer, which has
// to stand before viewerArrayStr: ReadSettings resets the list after reading the viewer and would
// otherwise overwrite the stored list.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        T(cs::kUserDataDir, &Settings::UserDataDir, false),
        T("PublicKeyRecFile", &Settings::PublicKeyRecFile),
        T(cs::kEncounterRecFile, &Settings::EncounterRecFile),
        T(cs::kSigFolder, &Settings::SigFolder),
        T(cs::kDefKeyId, &Settings::DefKeyID),
        T("DefFileOpenDir", &Settings::DefFileOpenDir),
        T("DefFileNewDir", &Settings::DefFileNewDir),
        I("FileOpenFltrIdx", &Settings::FileOpenFltrIdx),
        T("DefAddDir", &Settings::DefAddDir),
        T("DefRecoverDir", &Settings::DefRecoverDir),
        T("preloadExts", &Settings::preloadExts),
        T("AddNotaryDir", &Settings::AddNotaryDir),
        T("DefSaveEntryDir", &Settings::DefSaveEntryDir),
        T("DownloadDir", &Settings::DownloadDir),
        I("DownloadOverwrite", &Settings::DownloadOverwrite),
        T("SaveAsDir", &Settings::SaveAsDir),
        I("SaveAsOptionMask", &Settings::SaveAsOptionMask),
        I("SrchShowZIP_KXE", &Settings::SrchShowZIP_KXE),
        I("g_pathradio", &Settings::g_pathradio),
        I("g_adchkoptions", &Settings::g_adchkoptions),
        {cs::kDefTextModeExts, Kind::LowerText, true, true, &Settings::DefTextModeExts},
        T("DefCaddress", &Settings::DefCaddress),
        T("DefCemail", &Settings::DefCemail),
        T("DefCfax", &Settings::DefCfax),
        T("DefCname", &Settings::DefCname),
        T("DefCphone", &Settings::DefCphone),
        T("DefAddress", &Settings::DefAddress),
        T("DefEmail", &Settings::DefEmail),
        T("DefFax", &Settings::DefFax),
        T("DefPhone", &Settings::DefPhone),
        T("DefUrllist", &Settings::DefUrllist),
        T("DefWebpage", &Settings::DefWebpage),
        T(cs::kOwnerName, &Settings::Defname),
        I("lastWndpos_X", &Settings::lastWndpos_X, true, false),  // written when the window opens
        I("lastWndpos_Y", &Settings::lastWndpos_Y, true, false),
        T("g_defviewer", &Settings::g_defviewer),
        L("viewerArrayStr", &Settings::viewerArray),
        L("urlArrayStr", &Settings::urlArray),
        I("lasturlselected", &Settings::lasturlselected),
        {"CustFilterStr", Kind::Filter, true, true},
        {"n_ExtractToDir", Kind::ExtractDirs, true, true},
        T("DefInputDir", &Settings::DefInputDir, true, false),  // written when a file is opened
        I("SortType", &Settings::SortType),
        I("ZipThreads", &Settings::ZipThreads),
        I("WizardRadio", &Settings::WizardRadio, false),
        T("lastWndsize", &Settings::lastWndsize),
    };
    return fields;
}

std::string Get(const char* name, const std::string& def) { return pf::ProfileGetString(kSettingsSection, name, def); }
int32_t Get(const char* name, int32_t def) { return pf::ProfileGetInt(kSettingsSection, name, def); }

void ReadExtractDirs(Settings& s) {
    int32_t n = Get("n_ExtractToDir", static_cast<int32_t>(s.ExtractToDirs.size()));
    std::vector<std::string> kept;
    // The limit of ten applies to folders kept, so gaps cost nothing: with a count of 12 and
    // ExtractToDir3 empty, numbers 0 to 10 are read and ten folders kept.
    for (int32_t d = 0; d < n && kept.size() < kMaxExtractToDirs; ++d) {
        std::string dir = Get(("ExtractToDir" + std::to_string(d)).c_str(), std::string());
        if (!dir.empty()) kept.push_back(dir);
    }
    s.ExtractToDirs = std::move(kept);
}

void WriteExtractDirs(const Settings& s) {
    size_t n = std::min(s.ExtractToDirs.size(), kMaxExtractToDirs);
    // A shorter list leaves older values behind, and the count hides them: going from five folders
    // to three, ExtractToDir3 and ExtractToDir4 stay stored but the reader stops after
    // ExtractToDir2.
    pf::ProfileWriteInt(kSettingsSection, "n_ExtractToDir", static_cast<int32_t>(n));
    for (size_t d = 0; d < n; ++d)
        pf::ProfileWriteString(kSettingsSection, "ExtractToDir" + std::to_string(d), s.ExtractToDirs[d]);
}

void ReadField(const Field& f, Settings& s) {
    switch (f.kind) {
    case Kind::Text: s.*f.text = Get(f.name, s.*f.text); break;
    case Kind::Int: s.*f.number = Get(f.name, s.*f.number); break;
    case Kind::LowerText: s.*f.text = pf::AsciiLower(Get(f.name, s.*f.text)); break;
    // The default is joined into the stored form first, so one parse serves both: a list holding
    // "/usr/bin/gedit" becomes that text plus "\n" and comes back as one item.
    case Kind::ItemList: s.*f.list = ParseItemList(Get(f.name, JoinItemList(s.*f.list))); break;
    case Kind::Filter: s.CustFilter = CustomFilterBuffer(Get(f.name, s.CustFilter.Text())); break;
    case Kind::ExtractDirs: ReadExtractDirs(s); break;
    }
}

void WriteField(const Field& f, const Settings& s) {
    switch (f.kind) {
    case Kind::Text: pf::ProfileWriteString(kSettingsSection, f.name, s.*f.text); break;
    case Kind::Int: pf::ProfileWriteInt(kSettingsSection, f.name, s.*f.number); break;
    // Lowered again because the member can change after start-up; KeepSignatureChoices copies it
    // in without touching its case.
    case Kind::LowerText: pf::ProfileWriteString(kSettingsSection, f.name, pf::AsciiLower(s.*f.text)); break;
    case Kind::ItemList: pf::ProfileWriteString(kSettingsSection, f.name, JoinItemList(s.*f.list)); break;
    case Kind::Filter: pf::ProfileWriteString(kSettingsSection, f.name, s.CustFilter.Text()); break;
    case Kind::ExtractDirs: WriteExtractDirs(s); break;
    }
}

}  // namespace

std::string DefaultViewer() {
    for (const char* editor : {"gnome-text-editor", "gedit", "kate", "mousepad", "xed", "pluma", "leafpad"}) {
        std::string path = pf::FindProgram(editor);
        if (!path.empty()) return path;
    }
    std::string opener = pf::FindProgram("xdg-open");
    // The fallback path is not checked for existence; it keeps the viewer setting from being
    // empty.
    return opener.empty() ? pf::WindowsFolder() + "/xdg-open" : opener;
}

Settings DefaultSettings(const RunFolders& folders) {
    Settings s;
    s.UserDataDir = folders.UserDataDir;
    std::string data = pf::WithSlash(folders.UserDataDir);
    s.PublicKeyRecFile = data + "PUBKEYS.DAT";
    s.EncounterRecFile = crypto::DefaultEncounterFile(data);
    s.SigFolder = crypto::DefaultSigFolder(data);
    // DefInputDir is among these, so on a first run ReadSettings makes the start folder current
    // and the process stays where it was.
    for (std::string Settings::*dir : {&Settings::DefFileOpenDir, &Settings::DefFileNewDir, &Settings::DefAddDir,
                                       &Settings::DefRecoverDir, &Settings::AddNotaryDir, &Settings::DefSaveEntryDir,
                                       &Settings::DownloadDir, &Settings::SaveAsDir, &Settings::DefInputDir})
        s.*dir = folders.StartDir;
    s.g_defviewer = DefaultViewer();
    s.viewerArray = {s.g_defviewer};
    s.urlArray = {std::string(kMakerUrl) + "/"};
    return s;
}

// Read ahead of the table because LocateFolders has to settle this folder before DefaultSettings
// builds the key and record paths from it.
std::string ReadUserDataDir(const std::string& def) { return Get(cs::kUserDataDir, def); }

void ReadSettings(Settings& s) {
    for (const Field& f : Fields()) {
        // UserDataDir is skipped here, since reading it again would put the stored folder back
        // even when SettleUserDataDir had fallen back to the program folder.
        if (!f.read_at_startup) continue;
        ReadField(f, s);
        // The viewer list's default is the viewer just read.
        if (f.text == &Settings::g_defviewer) s.viewerArray = {s.g_defviewer};
    }
    // Changes the folder for the whole process, so StartDir must have been taken before;
    // StartBeforeWindows later resolves a relative file argument against StartDir.
    pf::SetCurrentFolder(s.DefInputDir);
}

// Has to run before RunStartupWizard, which tests g_bStartWithWizard. That value has no table row,
// so the exit pass leaves it alone.
void ReadWizardSettings(Settings& s) {
    s.WizardRadio = Get("WizardRadio", s.WizardRadio);
    s.g_bStartWithWizard = Get("g_bStartWithWizard", s.g_bStartWithWizard);
}

// `s` must have come from DefaultSettings, as its values are written without a check; RunExit
// tests settings_ready first so that a blank Settings does not replace what is stored.
void WriteSettingsAtExit(const Settings& s) {
    pf::RegistryBatch batch(pf::Hive::CurrentUser);
    for (const Field& f : Fields())
        if (f.written_at_exit) WriteField(f, s);
}

void WriteProgramFile(const std::string& program_file) {
    pf::ProfileWriteString(kSettingsSection, "g_exefilename", program_file);
}

// The table rows for these two are not written at exit, so the exit pass does not replace the
// position stored here.
void WriteWindowPosition(int32_t x, int32_t y) {
    pf::RegistryBatch batch(pf::Hive::CurrentUser);
    pf::ProfileWriteInt(kSettingsSection, "lastWndpos_X", x);
    pf::ProfileWriteInt(kSettingsSection, "lastWndpos_Y", y);
}

// Changes the stored value alone; RunStartupWizard sets the member itself so that the running
// program agrees.
void WriteStartWithWizard(int32_t value) { pf::ProfileWriteInt(kSettingsSection, "g_bStartWithWizard", value); }

// The next start reads this back and makes it the current folder; Settings::DefInputDir is left as
// it was.
void WriteDefInputDir(const std::string& folder) { pf::ProfileWriteString(kSettingsSection, "DefInputDir", folder); }

}  // namespace kx::app
