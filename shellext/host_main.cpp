// kxshlext-host: what the desktop shell did for the shell extension, for the
// file managers' context menus. It loads libkxshlext.so from its own folder,
// creates the extension through the class factory, initialises it with the
// selected files as a file-drop block, asks for its menu items and invokes
// the chosen one:
//
//   kxshlext-host --menu FILE...       prints "OFFSET<TAB>TEXT<TAB>HELP" per item
//   kxshlext-host --invoke N FILE...   runs the item at offset N
//   kxshlext-host --extract-here ZIP   extracts into a new folder named after it
//
// The files are taken as the bytes they are given; "--" ends the options,
// and after "--uris" they are file:// URIs (as Nemo passes them).
//
// Messages are message boxes with a display and terminal questions without.
#include <dlfcn.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/program_info.h"
#include "platform/prompter.h"
#include "platform/terminal_prompter.h"
#include "platform/text.h"
#include "platform/wx_prompter.h"
#include "shellext/com.h"
#include "shellext/drop_files.h"

namespace {

using namespace kx::com;
namespace pf = kx::platform;

constexpr uint32_t kFirstCommandId = 1;
constexpr uint32_t kLastCommandId = 0x7FFF;

// ============================================================ what the host hands the extension

class HostMenu final : public Menu {
public:
    struct Item {
        uint32_t id;
        std::string text;
    };
    bool InsertItem(uint32_t position, uint32_t, uint32_t id, const char* text) override {
        items.insert(items.begin() + std::min<size_t>(position, items.size()), Item{id, text});
        return true;
    }
    std::vector<Item> items;
};

// The selection, served once as a file-drop block in global memory.
class Selection final : public IDataObject {
public:
    explicit Selection(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the host's stack: counting only keeps the protocol.
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return E_INVALIDARG;
        medium->tymed = TYMED_HGLOBAL;
        medium->pUnkForRelease = nullptr;
        medium->hGlobal = MakeDropFiles(paths_);
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<std::string> paths_;
    uint32_t refs_ = 1;
};

// ============================================================ one context menu

struct Extension {
    void* library = nullptr;
    IContextMenu* menu = nullptr;
    HostMenu items;

    ~Extension() {
        if (menu) menu->Release();
        if (!library) return;
        auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(library, "DllCanUnloadNow"));
        if (can_unload && can_unload() == S_OK) dlclose(library);
    }
};

// Loads the library and asks the extension for its items on `files`. An
// extension that declines the selection leaves no items; false only when
// the library itself failed.
bool OpenContextMenu(const std::vector<std::string>& files, Extension& ext, std::string& error) {
    const std::string path = pf::ProgramFilePath().substr(0, pf::ProgramFilePath().find_last_of('/') + 1) +
                             "libkxshlext.so";
    ext.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!ext.library) {
        error = dlerror();
        return false;
    }
    auto get_class = reinterpret_cast<DllGetClassObjectFn>(dlsym(ext.library, "DllGetClassObject"));
    if (!get_class) {
        error = path + ": no DllGetClassObject";
        return false;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = get_class(CLSID_KestrixShellExtension, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (!Succeeded(hr)) {
        error = "the shell extension has no class factory";
        return false;
    }
    IShellExtInit* init = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
    factory->Release();
    if (!Succeeded(hr)) {
        error = "the shell extension could not be created";
        return false;
    }
    Selection selection(files);
    if (Succeeded(init->Initialize(nullptr, &selection, nullptr)) &&
        Succeeded(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&ext.menu)))) {
        ext.menu->QueryContextMenu(&ext.items, 0, kFirstCommandId, kLastCommandId, CMF_NORMAL);
    }
    init->Release();
    return true;
}

std::string HelpText(IContextMenu* menu, uint32_t offset) {
    char buffer[256] = "";
    menu->GetCommandString(offset, GCS_HELPTEXTA, nullptr, buffer, sizeof buffer);
    return buffer;
}

void Tell(pf::Prompter& prompter, const std::string& text) {
    prompter.Ask(pf::Prompt{text, "Kestrix", pf::PromptButtons::Ok, pf::PromptIcon::Error});
}

int ShowMenu(const std::vector<std::string>& files) {
    Extension ext;
    std::string error;
    if (!OpenContextMenu(files, ext, error)) {
        std::fprintf(stderr, "kxshlext-host: %s\n", error.c_str());
        return 1;
    }
    for (const HostMenu::Item& item : ext.items.items) {
        const uint32_t offset = item.id - kFirstCommandId;
        std::printf("%u\t%s\t%s\n", offset, item.text.c_str(), HelpText(ext.menu, offset).c_str());
    }
    return 0;
}

int Invoke(uint32_t offset, const std::vector<std::string>& files, pf::Prompter& prompter) {
    Extension ext;
    std::string error;
    if (!OpenContextMenu(files, ext, error)) {
        Tell(prompter, "The Kestrix shell extension could not be loaded:\n" + error);
        return 1;
    }
    if (ext.items.items.empty()) {
        Tell(prompter, "Open with Kestrix works on one file at a time.");
        return 1;
    }
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = &prompter;
    info.lpVerb = VerbFromOffset(offset);
    info.nShow = SW_SHOWNORMAL;
    return Succeeded(ext.menu->InvokeCommand(&info)) ? 0 : 1;
}

// "Extract Here": a new folder beside the archive, named after it without
// ".zip"; " (2)", " (3)" and so on when that name is taken.
std::string NewFolderFor(const std::string& archive) {
    std::string base = archive;
    if (pf::EndsWithNoCase(base, ".zip")) base.resize(base.size() - 4);
    std::string folder = base;
    for (int n = 2; ::access(folder.c_str(), F_OK) == 0; ++n) folder = base + " (" + std::to_string(n) + ")";
    return folder;
}

int ExtractHere(const std::string& archive, pf::Prompter& prompter) {
    const std::string program = pf::ProgramFilePath();
    const std::string kestrix = program.substr(0, program.find_last_of('/') + 1) + "kestrix";
    std::string output;
    const int status = pf::RunAndCapture({kestrix, "extract", "-d", NewFolderFor(archive), "--", archive}, output);
    if (status == 0) return 0;
    if (status < 0) output = "Kestrix could not be started: " + kestrix;
    else if (output.empty())
        output = "Extract Here failed: \"kestrix extract\" ended with status " + std::to_string(status) + ".";
    Tell(prompter, output);
    return 1;
}

constexpr const char* kUsage =
    "usage: kxshlext-host --menu [--uris] [--] FILE...\n"
    "       kxshlext-host --invoke OFFSET [--uris] [--] FILE...\n"
    "       kxshlext-host --extract-here [--uris] [--] ARCHIVE\n"
    "Stands in for the desktop shell for Kestrix's context-menu extension: the\n"
    "file managers' \"Open with Kestrix\" and \"Extract Here\" entries run it.\n"
    "\n"
    "  --menu          print the extension's items for the files (offset, text, help)\n"
    "  --invoke N      run the item at offset N (0 opens the file in Kestrix)\n"
    "  --extract-here  extract the archive into a new folder beside it\n"
    "  --uris          the files are given as file:// URIs\n"
    "  --              ends the options: every later argument is a file name\n"
    "  --help          show this help and end\n"
    "  --version       show the version and end\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The path a file:// URI names, its %XX escapes undone; false for any other URI.
bool PathFromUri(const std::string& uri, std::string& path) {
    if (uri.compare(0, 7, "file://") != 0) return false;
    const size_t start = uri.find('/', 7);
    if (start == std::string::npos) return false;
    path.clear();
    for (size_t i = start; i < uri.size(); ++i) {
        int h = 0, l = 0;
        if (uri[i] == '%' && i + 2 < uri.size() && (h = pf::HexDigit(uri[i + 1])) >= 0 &&
            (l = pf::HexDigit(uri[i + 2])) >= 0) {
            path += char(h * 16 + l);
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return true;
}

// The files after the command's own arguments: "--" ends the options, and
// "--uris" says URIs follow. False on a URI that names no local file.
bool Files(const std::vector<std::string>& args, size_t from, std::vector<std::string>& files) {
    bool uris = false;
    if (from < args.size() && args[from] == "--uris") uris = true, ++from;
    if (from < args.size() && args[from] == "--") ++from;
    for (size_t i = from; i < args.size(); ++i) {
        std::string path = args[i];
        if (uris && !PathFromUri(args[i], path)) return false;
        files.push_back(path);
    }
    return true;
}

int Run(const std::vector<std::string>& args, pf::Prompter& prompter) {
    pf::ScopedPrompter installed(prompter);
    std::vector<std::string> files;
    if (args.size() >= 2 && args[0] == "--menu" && Files(args, 1, files) && !files.empty()) return ShowMenu(files);
    if (args.size() >= 3 && args[0] == "--invoke" && args[1].find_first_not_of("0123456789") == std::string::npos &&
        args[1].size() <= 5 && Files(args, 2, files) && !files.empty())
        return Invoke(uint32_t(std::stoul(args[1])), files, prompter);
    if (args.size() >= 2 && args[0] == "--extract-here" && Files(args, 1, files) && files.size() == 1)
        return ExtractHere(files[0], prompter);
    return Usage();
}

// Only initialises the toolkit for message boxes.
class HostApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(HostApp);

int main(int argc, char** argv) {
    int status = 0;
    if (pf::AnswerInfoOption(argc, argv, "kxshlext-host", kUsage, status)) return status;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--menu") {
        pf::TerminalPrompter prompter;
        return Run(args, prompter);
    }
    int wx_argc = 1;
    if (pf::HaveDisplay() && wxEntryStart(wx_argc, argv)) {
        int status;
        {
            pf::WxPrompter prompter;
            status = Run(args, prompter);
        }
        wxEntryCleanup();
        return status;
    }
    pf::TerminalPrompter prompter;
    return Run(args, prompter);
}
