// The shell extension loaded with dlopen, as its host does: the class
// factory's and the object's results for every interface and command
// offset, the selection in the file-drop form, and the live-object count.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/prompter.h"
#include "program_folder.h"
#include "shellext/com.h"
#include "shellext/drop_files.h"

namespace kx::com {
namespace {

namespace fs = std::filesystem;
namespace pf = kx::platform;

// The owner of a medium's storage: releasing it frees the block and counts.
class StorageOwner final : public IUnknown {
public:
    // It offers no further interface, and the out pointer is cleared as COM asks on failure.
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    // Frees the block on the first call instead of at a count of zero, because the object is a
    // member of TestSelection and is never deleted through COM. Clearing `block` keeps a second
    // call from freeing the same memory again, while `released` still goes to 2 and shows it.
    uint32_t Release() override {
        ++released;
        GlobalFree(block);
        block = nullptr;
        return 1;
    }
    HGLOBAL block = nullptr;
    int released = 0;
};

// A selection that counts how often its storage is handed back.
class TestSelection final : public IDataObject {
public:
    explicit TestSelection(std::vector<std::string> paths, bool fail = false) : paths_(paths), fail_(fail) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // The expectations fix the request the extension has to make: a file-drop list, as content,
    // for the whole selection (index -1), in one global memory block.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        EXPECT_EQ(format->cfFormat, CF_HDROP);
        EXPECT_EQ(format->dwAspect, DVASPECT_CONTENT);
        EXPECT_EQ(format->lindex, -1);
        EXPECT_EQ(format->tymed, TYMED_HGLOBAL);
        // Refuses before any storage is made, so `medium` stays as the caller left it and
        // released() stays 0.
        if (fail_) return E_FAIL;
        // Naming `owner_` in the medium hands the block to it: ReleaseStgMedium then calls its
        // Release instead of freeing the memory itself, which is how released() can count. The
        // block is replaced on each call, so the caller releases one medium before asking for the
        // next.
        owner_.block = MakeDropFiles(paths_);
        *medium = STGMEDIUM{TYMED_HGLOBAL, owner_.block, &owner_};
        return S_OK;
    }
    int released() const { return owner_.released; }

private:
    std::vector<std::string> paths_;
    bool fail_;
    StorageOwner owner_;
};

// Records the inserted items in place of drawing them, with the text copied so it outlives the
// caller's string.
class TestMenu final : public Menu {
public:
    bool InsertItem(uint32_t position, uint32_t flags, uint32_t id, const char* text) override {
        // Without this flag the position would be read as the identifier of an existing item.
        EXPECT_TRUE(flags & MF_BYPOSITION);
        items.push_back({position, id, text});
        return true;
    }
    struct Item {
        uint32_t position, id;
        std::string text;
    };
    std::vector<Item> items;
};

// Each test calls Load first, works through the two exported functions, and releases every
// interface it got before it ends, since TearDown checks the live-object count.
class ShellExtension : public ::testing::Test {
protected:
    // Loads a copy of the library from a program folder of its own.
    void Load(kx::test::ProgramFolderParts parts) {
        kx::test::MakeProgramFolder(dir_ / "prog", parts);
        // RTLD_NOW makes an unresolved symbol fail here with a message, not later in the middle of
        // a call; RTLD_LOCAL keeps the library's symbols away from the test program's.
        lib_ = dlopen((dir_ / "prog/libkxshlext.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        get_ = reinterpret_cast<DllGetClassObjectFn>(dlsym(lib_, "DllGetClassObject"));
        can_unload_ = reinterpret_cast<DllCanUnloadNowFn>(dlsym(lib_, "DllCanUnloadNow"));
        ASSERT_TRUE(get_ && can_unload_);
    }
    void TearDown() override {
        // When loading failed there is neither a library to close nor a `can_unload_` to call.
        if (!lib_) return;
        // This has to come before dlclose: an object still alive would have its code unmapped
        // under it.
        EXPECT_EQ(can_unload_(), S_OK) << "an object is still alive";
        dlclose(lib_);
    }
    // Goes the way a host does, class object first and then CreateInstance. The caller owns the
    // one reference returned. The factory's count falling to 0 shows that the new object holds no
    // reference to it.
    IContextMenu* NewExtension() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get_(CLSID_KestrixShellExtension, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IContextMenu* menu = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
        EXPECT_EQ(factory->Release(), 0u);
        return menu;
    }
    // Initialises a new extension with `files`; the result of Initialize.
    HRESULT Initialized(IContextMenu*& menu, const std::vector<std::string>& files) {
        menu = NewExtension();
        IShellExtInit* init = nullptr;
        EXPECT_EQ(menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
        // The selection ends with this function, so the extension must take its own copy of the
        // path during Initialize to use it in a later Invoke.
        TestSelection selection(files);
        const HRESULT hr = init->Initialize(nullptr, &selection, nullptr);
        EXPECT_EQ(selection.released(), 1) << "the storage medium is released on every path";
        init->Release();
        return hr;
    }
    HRESULT Invoke(IContextMenu* menu, const char* verb, pf::Prompter* owner = nullptr) {
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof info;
        // The owner window is a Prompter here, so a test can pass a scripted one and read the
        // messages; null means no owner.
        info.hwnd = owner;
        info.lpVerb = verb;
        info.nShow = SW_SHOWNORMAL;
        return menu->InvokeCommand(&info);
    }

    kx::test::TempDir dir_;
    void* lib_ = nullptr;
    DllGetClassObjectFn get_ = nullptr;
    DllCanUnloadNowFn can_unload_ = nullptr;
};

TEST_F(ShellExtension, ClassFactoryAnswersAsListed) {
    Load({});
    // A non-null start value, set again before each failing call, proves that the call itself
    // cleared the pointer.
    void* out = reinterpret_cast<void*>(1);
    const GUID other = {0xA3F6E1E1, 0x2964, 0x11d2, {0x8D, 0x20, 0x44, 0x45, 0x53, 0x54, 0x00, 0x01}};
    EXPECT_EQ(get_(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(can_unload_(), S_OK) << "nothing was created";
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_(CLSID_KestrixShellExtension, IID_IContextMenu, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(can_unload_(), S_OK) << "the factory made for the failed request is gone";

    IClassFactory* factory = nullptr;
    // Asks for IUnknown but keeps the result as IClassFactory; the comparison with `again` below
    // confirms that both are the same pointer.
    ASSERT_EQ(get_(CLSID_KestrixShellExtension, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(can_unload_(), S_FALSE);
    IClassFactory* again = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, factory);
    // Two references were taken, by `get_` and by QueryInterface, so one is left.
    EXPECT_EQ(again->Release(), 1u);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->QueryInterface(IID_IShellExtInit, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->LockServer(1), E_NOTIMPL);

    out = reinterpret_cast<void*>(1);
    // Any non-null outer object asks for aggregation, and the factory is simply at hand.
    IUnknown* outer = factory;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    // An object made for this request must be gone again when the interface is refused; otherwise
    // the check in TearDown would fail.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ShellExtension, ObjectHasOneIdentityAndOneCount) {
    Load({});
    IContextMenu* menu = NewExtension();
    IShellExtInit* init = nullptr;
    IUnknown* identity = nullptr;
    ASSERT_EQ(menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
    // Third reference on one shared count: menu 1, init 2, identity 3. The releases below
    // therefore give 2, 1 and 0, whichever interface they go through.
    ASSERT_EQ(init->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // COM identifies an object by its IUnknown pointer, so asking through either interface has to
    // give the same address.
    EXPECT_EQ(identity, static_cast<IUnknown*>(menu)) << "the context-menu interface is the identity";
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(init->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(identity->Release(), 2u);
    EXPECT_EQ(menu->Release(), 1u);
    EXPECT_EQ(can_unload_(), S_FALSE);
    EXPECT_EQ(init->Release(), 0u);
}

TEST_F(ShellExtension, OnlyASingleFileIsTaken) {
    Load({});
    IContextMenu* menu = nullptr;
    // A refused selection still leaves a live extension object, hence the Release after each
    // failure.
    EXPECT_EQ(Initialized(menu, {"/a", "/b"}), E_FAIL);
    menu->Release();
    EXPECT_EQ(Initialized(menu, {}), E_FAIL);
    menu->Release();
    EXPECT_EQ(Initialized(menu, {"/one"}), S_OK);
    menu->Release();

    menu = NewExtension();
    IShellExtInit* init = nullptr;
    ASSERT_EQ(menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
    EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_FAIL);
    TestSelection refusing({"/x"}, true);
    EXPECT_EQ(init->Initialize(nullptr, &refusing, nullptr), E_FAIL);
    // GetData failed and handed over no medium, so there is nothing to release.
    EXPECT_EQ(refusing.released(), 0);
    init->Release();
    menu->Release();
}

TEST_F(ShellExtension, MenuItemHelpTextAndCommandOffsets) {
    Load({});
    IContextMenu* menu = nullptr;
    ASSERT_EQ(Initialized(menu, {"/x"}), S_OK);
    TestMenu items;
    // Inserts at position 2 with identifiers from 100 to 200 allowed. The result is the number of
    // identifiers used, not of items: 100, 101 and 102 are taken for offsets 0 to 2, though only
    // offset 0 gets an item.
    EXPECT_EQ(menu->QueryContextMenu(&items, 2, 100, 200, 0x10), 3) << "three identifiers taken";
    ASSERT_EQ(items.items.size(), 1u);
    EXPECT_EQ(items.items[0].position, 2u);
    EXPECT_EQ(items.items[0].id, 100u);
    EXPECT_EQ(items.items[0].text, "Open with Kestrix");

    char buffer[64];
    EXPECT_EQ(menu->GetCommandString(0, 0, nullptr, buffer, sizeof buffer), S_OK);
    EXPECT_STREQ(buffer, "Open the file with Kestrix");
    // Five bytes hold four letters and the terminator.
    EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, buffer, 5), S_OK);
    EXPECT_STREQ(buffer, "Open") << "cut to the buffer";
    // Offsets 1 and 2 are within the range taken, so they succeed, but they have no text and leave
    // the buffer alone.
    for (uintptr_t offset : {1, 2}) {
        std::memcpy(buffer, "untouched", 10);
        EXPECT_EQ(menu->GetCommandString(offset, GCS_HELPTEXTA, nullptr, buffer, sizeof buffer), S_OK);
        EXPECT_STREQ(buffer, "untouched");
    }
    EXPECT_EQ(menu->GetCommandString(3, GCS_HELPTEXTA, nullptr, buffer, sizeof buffer), E_INVALIDARG);

    EXPECT_EQ(Invoke(menu, "open"), E_FAIL) << "verbs given as text";
    // A verb is either a string or an offset carried in the pointer. Offset 3 is the first outside
    // the range and gets a different error from 1 and 2, which are known but have no action.
    EXPECT_EQ(Invoke(menu, VerbFromOffset(3)), E_INVALIDARG);
    EXPECT_EQ(Invoke(menu, VerbFromOffset(1)), E_FAIL);
    EXPECT_EQ(Invoke(menu, VerbFromOffset(2)), E_FAIL);
    EXPECT_FALSE(fs::exists(dir_ / "prog/pellam.args")) << "offsets 1 and 2 do nothing";
    menu->Release();
}

TEST_F(ShellExtension, OpensTheFileInTheMainProgramBesideTheLibrary) {
    Load({});
    // 311 characters, more than the 260 of MAX_PATH, to show that the path is not cut.
    const std::string long_path = "/data/long/" + std::string(300, 'n');
    const std::string quoted = "/data/it's \"quoted\".zip";
    // Blanks, quotes and a newline would be split or changed by a shell, the leading dash could
    // pass for an option, and a lone \xe9 is not valid UTF-8, so the path has to travel as plain
    // bytes.
    for (const std::string& path : {std::string("/data/plain.zip"), std::string("/data/with blank/a b.zip"), quoted,
                                    long_path, std::string("-dash.zip"), std::string("/data/caf\xe9\n.zip")}) {
        IContextMenu* menu = nullptr;
        ASSERT_EQ(Initialized(menu, {path}), S_OK);
        pf::ScriptedPrompter prompter([](const std::string& m) { ADD_FAILURE() << m; });
        EXPECT_EQ(Invoke(menu, VerbFromOffset(0), &prompter), S_OK) << path;
        // StartedWith removes the record after reading it, so each round sees only its own start.
        EXPECT_EQ(kx::test::StartedWith(dir_ / "prog"), "--\n" + path + "\n") << "one argument, the whole path";
        menu->Release();
    }
}

TEST_F(ShellExtension, MissingMainProgramIsReportedToTheOwner) {
    Load({.pellam = false});
    IContextMenu* menu = nullptr;
    ASSERT_EQ(Initialized(menu, {"/data/x.zip"}), S_OK);
    pf::ScriptedPrompter prompter([](const std::string& m) { ADD_FAILURE() << m; });
    // One answer is scripted for the one message expected.
    prompter.Then(pf::PromptAnswer::Ok);
    EXPECT_EQ(Invoke(menu, VerbFromOffset(0), &prompter), E_FAIL);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text,
              "Error starting Kestrix using context menu. Please try to start Kestrix directly.");
    EXPECT_EQ(prompter.asked()[0].title, "Kestrix");
    EXPECT_EQ(prompter.asked()[0].icon, pf::PromptIcon::Error);
    menu->Release();
}

}  // namespace
}  // namespace kx::com
