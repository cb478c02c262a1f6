// Our own minimal component-object definitions: what the shell extension and
// its host need to talk across the library boundary, and nothing more.
// Interfaces are abstract classes whose methods keep the classic order
// (identity and reference counting first), so an object's table of methods
// looks the same from either side; results are 32-bit codes, negative for
// failures. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kx::com {

// ============================================================ result codes

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = int32_t(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
// A success code that carries a number (severity success, no facility).
inline constexpr HRESULT SuccessCode(uint16_t code) { return HRESULT(code); }

// ============================================================ identifiers

struct GUID {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The one class the shell extension serves: {A3F6E1E1-2964-11d2-8D20-444553540000}.
inline constexpr GUID CLSID_KestrixShellExtension = {
    0xA3F6E1E1, 0x2964, 0x11d2, {0x8D, 0x20, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// ============================================================ interfaces

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;  // objects go through Release, never delete
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// ============================================================ data transfer

// Clipboard format of a list of files, in a DROPFILES block.
inline constexpr uint16_t CF_HDROP = 15;
inline constexpr uint32_t DVASPECT_CONTENT = 1;
inline constexpr uint32_t TYMED_HGLOBAL = 1;

// "Global memory": a block the receiver frees with GlobalFree.
using HGLOBAL = void*;
inline HGLOBAL GlobalAlloc(size_t size) { return std::calloc(1, size ? size : 1); }
inline void GlobalFree(HGLOBAL block) { std::free(block); }

struct FORMATETC {
    uint16_t cfFormat;
    void* ptd;          // target device: none here
    uint32_t dwAspect;
    int32_t lindex;     // -1: all items
    uint32_t tymed;
};

struct STGMEDIUM {
    uint32_t tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;  // when set, releasing it frees the data instead
};

inline void ReleaseStgMedium(STGMEDIUM* medium) {
    if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL) GlobalFree(medium->hGlobal);
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

// Only the one request the extension makes of a selection.
class IDataObject : public IUnknown {
public:
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;

protected:
    ~IDataObject() = default;
};

// The header of a file-drop block; the list of NUL-terminated paths ending
// in an empty one starts `pFiles` bytes from the block's start.
struct DROPFILES {
    uint32_t pFiles;
    int32_t pt_x, pt_y;
    int32_t fNC;
    int32_t fWide;  // 0: the paths are bytes (UTF-8 here)
};

// ============================================================ menus

inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;

// A menu the host owns; an extension adds its items to it.
class Menu {
public:
    // Inserts an item before `position` (MF_BYPOSITION) with identifier `id`.
    virtual bool InsertItem(uint32_t position, uint32_t flags, uint32_t id, const char* text) = 0;

protected:
    ~Menu() = default;
};
using HMENU = Menu*;

// ============================================================ shell extensions

class IShellExtInit : public IUnknown {
public:
    // `folder` and `program_key` are not used on this platform (null).
    virtual HRESULT Initialize(const void* folder, IDataObject* data, void* program_key) = 0;

protected:
    ~IShellExtInit() = default;
};

// The window that owns messages shown while a command runs: here the
// prompter that asks the user (a `kx::platform::Prompter*`), or null.
using HWND = void*;

struct CMINVOKECOMMANDINFO {
    uint32_t cbSize;
    uint32_t fMask;
    HWND hwnd;
    const char* lpVerb;  // a verb text, or a command offset made by VerbFromOffset
    const char* lpParameters;
    const char* lpDirectory;
    int32_t nShow;
    uint32_t dwHotKey;
    void* hIcon;
};

// An offset travels in the verb pointer; real texts never lie in the first 64 KiB.
inline const char* VerbFromOffset(uint32_t offset) { return reinterpret_cast<const char*>(uintptr_t(offset)); }
inline bool IsVerbOffset(const char* verb) { return (reinterpret_cast<uintptr_t>(verb) >> 16) == 0; }
inline uint32_t VerbOffset(const char* verb) { return uint32_t(reinterpret_cast<uintptr_t>(verb) & 0xFFFF); }

inline constexpr uint32_t CMF_NORMAL = 0;
inline constexpr uint32_t GCS_HELPTEXTA = 1;
inline constexpr int32_t SW_SHOWNORMAL = 1;

class IContextMenu : public IUnknown {
public:
    virtual HRESULT QueryContextMenu(HMENU menu, uint32_t index, uint32_t first_id, uint32_t last_id,
                                     uint32_t flags) = 0;
    virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
    virtual HRESULT GetCommandString(uintptr_t offset, uint32_t kind, uint32_t* reserved, char* buffer,
                                     uint32_t size) = 0;

protected:
    ~IContextMenu() = default;
};

// ============================================================ library entry points

using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();

}  // namespace kx::com
