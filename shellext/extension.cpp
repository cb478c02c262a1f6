// libkxshlext.so: adds "Open with Kestrix" to the context menu of a file.
// A host (kxshlext-host, standing in for the desktop shell) loads the
// library, gets the class factory from DllGetClassObject, creates an
// extension object, hands it the selection as a file-drop block and asks
// for its menu item; the command starts the main program, which lies in the
// library's own folder, with the file as its only argument.
//
// The library exports exactly DllGetClassObject and DllCanUnloadNow (see
// exports.map); everything else stays inside.
#include <dlfcn.h>

#include <atomic>
#include <new>
#include <string>

#include "platform/process.h"
#include "platform/prompter.h"
#include "platform/shell_open.h"
#include "shellext/com.h"
#include "shellext/drop_files.h"

namespace kx::com {
namespace {

namespace pf = kx::platform;

constexpr const char* kMenuText = "Open with Kestrix";
constexpr const char* kHelpText = "Open the file with Kestrix";
constexpr uint32_t kCommandCount = 3;  // offsets 0 to 2 are taken; only 0 does something

// Class factories and extension objects alive; the library may be unloaded at 0.
std::atomic<long> g_live_objects{0};

// The main program beside this library, found once when it is loaded. A
// plain array: the load hook may run before the library's C++ objects are
// constructed.
char g_main_program[4096] = "";
bool g_loaded = false;

__attribute__((constructor)) void OnLoad() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OnLoad), &info) || !info.dli_fname) return;
    const char* own = info.dli_fname;
    const char* slash = std::strrchr(own, '/');
    constexpr char kMain[] = "pellam";
    if (!slash || size_t(slash - own) + sizeof kMain >= sizeof g_main_program) return;
    const size_t folder = size_t(slash - own) + 1;
    std::memcpy(g_main_program, own, folder);
    std::memcpy(g_main_program + folder, kMain, sizeof kMain);
    g_loaded = true;
}

// ============================================================ the extension object

class ShellExtension final : public IContextMenu, public IShellExtInit {
public:
    ShellExtension() { ++g_live_objects; }

    // One identity (the context-menu interface) and one count for both interfaces.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IContextMenu) {
            *object = static_cast<IContextMenu*>(this);
        } else if (riid == IID_IShellExtInit) {
            *object = static_cast<IShellExtInit*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT QueryContextMenu(HMENU menu, uint32_t index, uint32_t first_id, uint32_t, uint32_t) override {
        menu->InsertItem(index, MF_STRING | MF_BYPOSITION, first_id, kMenuText);
        return SuccessCode(kCommandCount);
    }

    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        if (!IsVerbOffset(info->lpVerb)) return E_FAIL;
        const uint32_t offset = VerbOffset(info->lpVerb);
        if (offset >= kCommandCount) return E_INVALIDARG;
        if (offset != 0) return E_FAIL;
        return OpenSelectedFile(info->hwnd);
    }

    HRESULT GetCommandString(uintptr_t offset, uint32_t, uint32_t*, char* buffer, uint32_t size) override {
        if (offset >= kCommandCount) return E_INVALIDARG;
        if (offset == 0 && size > 0) {
            const size_t n = std::min<size_t>(std::strlen(kHelpText), size - 1);
            std::memcpy(buffer, kHelpText, n);
            buffer[n] = '\0';
        }
        return S_OK;
    }

    // The selection: exactly one file, or the item is not offered.
    HRESULT Initialize(const void*, IDataObject* data, void*) override {
        if (!data) return E_FAIL;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (!Succeeded(data->GetData(&format, &medium))) return E_FAIL;
        HRESULT hr = E_FAIL;
        if (medium.hGlobal && DropFileCount(medium.hGlobal) == 1) {
            // The whole path: cutting a long one would open another file.
            path_ = DropFilePath(medium.hGlobal, 0);
            hr = S_OK;
        }
        ReleaseStgMedium(&medium);
        return hr;
    }

private:
    ~ShellExtension() { --g_live_objects; }

    HRESULT OpenSelectedFile(HWND owner) {
        // In double quotes when it holds a blank; a double quote, which a
        // file name here may hold, is escaped so the name arrives whole.
        // "--" first, so a name that begins with "-" stays a name.
        const std::string argument = "-- " + pf::QuoteArgument(path_);
        if (pf::ShellOpen("open", g_main_program, argument, "") > 32) return S_OK;
        pf::Prompt prompt;
        prompt.text = "Error starting Kestrix using context menu. Please try to start Kestrix directly.";
        prompt.title = "Kestrix";
        prompt.icon = pf::PromptIcon::Error;
        pf::Prompter& prompter = owner ? *static_cast<pf::Prompter*>(owner) : pf::CurrentPrompter();
        prompter.Ask(prompt);
        return E_FAIL;
    }

    std::atomic<uint32_t> refs_{1};
    std::string path_;
};

// ============================================================ the class factory

class ClassFactory final : public IClassFactory {
public:
    ClassFactory() { ++g_live_objects; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* extension = new (std::nothrow) ShellExtension;
        if (!extension) return E_OUTOFMEMORY;
        const HRESULT hr = extension->QueryInterface(riid, object);
        static_cast<IContextMenu*>(extension)->Release();  // the creation reference
        return hr;
    }
    HRESULT LockServer(int32_t) override { return E_NOTIMPL; }

private:
    ~ClassFactory() { --g_live_objects; }
    std::atomic<uint32_t> refs_{1};
};

}  // namespace
}  // namespace kx::com

// ============================================================ exports

using namespace kx::com;

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    *object = nullptr;
    if (!g_loaded || !(clsid == CLSID_KestrixShellExtension)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

extern "C" HRESULT DllCanUnloadNow() { return g_live_objects.load() == 0 ? S_OK : S_FALSE; }
