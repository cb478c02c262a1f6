#include "app/shell/registration.h"

#include "platform/registry.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {
// Icons 0 to 3 are the program's own (program, document, encrypted file,
// archive); any other number falls back to the program icon.
constexpr int kProgramIconCount = 4;
}  // namespace

bool SetClassesValue(const std::string& subkey, const std::string& text, const char* value_name) {
    pf::RegKey key;
    if (pf::RegCreateKey(pf::RegKey::Root(pf::Hive::ClassesRoot), subkey, key) != pf::kRegOk) return false;
    return pf::RegSetString(key, value_name ? value_name : "", text) == pf::kRegOk;
}

void RegisterDocumentType(const std::string& program_file, const std::string& key, const std::string& name,
                          const std::string& extension, int icon, bool full) {
    SetClassesValue(key, name);
    if (full) {
        const int shown = icon >= 0 && icon < kProgramIconCount ? icon : 0;
        SetClassesValue(key + "\\DefaultIcon", program_file + "," + std::to_string(shown));
    }
    SetClassesValue(key + "\\shell\\open\\command", program_file + " \"%1\"");
    if (full) {
        SetClassesValue(key + "\\shell\\print\\command", program_file + " /p \"%1\"");
        SetClassesValue(key + "\\shell\\printto\\command", program_file + " /pt \"%1\" \"%2\" \"%3\" \"%4\"");
    }
    SetClassesValue(extension, key);
}

void RegisterShellExtension(const std::string& program_dir) {
    const std::string clsid_key = std::string("CLSID\\") + kShellExtensionClassId;
    SetClassesValue("*\\shellex\\ContextMenuHandlers\\Kestrix", kShellExtensionClassId);
    SetClassesValue(clsid_key, "Kestrix Shell Extensions");
    SetClassesValue(clsid_key + "\\InProcServer32", program_dir + kShellExtensionLibrary);
    SetClassesValue(clsid_key + "\\InProcServer32", "Apartment", "ThreadingModel");
}

void RegisterFileTypes(const std::string& program_file, const std::string& program_dir) {
    // One write of the hive for all rows, instead of one per value.
    pf::RegistryBatch batch(pf::Hive::ClassesRoot);
    RegisterDocumentType(program_file, "Pellam.Document", "Pellam.Document", ".zip", 3, true);
    RegisterDocumentType(program_file, "Pellam.Document2", "Pellam.Document2", ".kxe", 2, true);
    RegisterShellExtension(program_dir);
}

}  // namespace kx::app
