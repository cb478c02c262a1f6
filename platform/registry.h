// The registry store: three hives of keys holding named values, each hive one
// human-readable text file, in place of the desktop registry the programs were
// written for.
//
// Files live in $KESTRIX_REGISTRY_DIR, else $XDG_CONFIG_HOME/kestrix/registry,
// else ~/.config/kestrix/registry: one file per hive ("HKEY_CURRENT_USER.txt",
// ...). The main program, the setup and the uninstaller may run at once, so
// every change re-reads the hive under an exclusive advisory lock, applies the
// change and replaces the file atomically (temporary file, fsync, rename);
// nothing another process wrote in between is lost. A `RegistryBatch` holds the
// lock over many changes and writes the file once.
//
// Key and value names compare without regard to ASCII case and keep the case
// they were created with. Key paths are names separated by "\"; empty
// components (a leading or trailing "\") are ignored. The empty value name is
// the key's default value.
//
// A hive file that cannot be parsed, or that was cut short (the file ends in a
// line with the count of its keys and values), is renamed aside (".damaged",
// numbered when that exists), reported once through the damage reporter, and
// the hive starts empty; it is never overwritten. A file written before the
// count line existed is read and written again with it.
//
// Every change returns its failure; a change that could not be written is not
// kept, and is also told to the write-failure reporter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::platform {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

// Result codes; the numbers are those the callers were written against.
enum RegResult : int32_t {
    kRegOk = 0,
    kRegNotFound = 2,         // key or value absent
    kRegAccessDenied = 5,     // hive file cannot be written; key still has subkeys
    kRegInvalidName = 87,     // empty key name where one is required
    kRegMoreData = 234,       // value is of another type than asked for
    kRegNoMoreItems = 259,    // enumeration index past the end
    kRegKeyDeleted = 1018,    // the open key was deleted meanwhile
};

enum RegType : uint32_t { kRegSz = 1, kRegDword = 4 };

struct RegValue {
    RegType type = kRegSz;
    std::string text;       // kRegSz: the text (no terminating NUL)
    uint32_t dword = 0;     // kRegDword
};

// An open key: the hive and the key's path as created. Copyable; "closing"
// is dropping it. Operations on a key deleted meanwhile return kRegKeyDeleted.
class RegKey {
public:
    RegKey() = default;
    static RegKey Root(Hive hive);
    bool valid() const { return valid_; }
    Hive hive() const { return hive_; }
    const std::string& path() const { return path_; }  // "" for the root

private:
    friend class RegistryAccess;
    RegKey(Hive hive, std::string path) : valid_(true), hive_(hive), path_(std::move(path)) {}
    bool valid_ = false;
    Hive hive_ = Hive::CurrentUser;
    std::string path_;
};

// Keys.
int32_t RegOpenKey(const RegKey& parent, std::string_view subpath, RegKey& out);
int32_t RegCreateKey(const RegKey& parent, std::string_view subpath, RegKey& out);  // with all parents
int32_t RegEnumKey(const RegKey& key, uint32_t index, std::string& name);          // in creation order
int32_t RegEnumValue(const RegKey& key, uint32_t index, std::string& name, RegType& type);
// Deletes one key below `parent`; refused (kRegAccessDenied) while it has subkeys.
int32_t RegDeleteKey(const RegKey& parent, std::string_view subpath);
// Deletes a key with all its subkeys and values.
int32_t RegDeleteTree(const RegKey& parent, std::string_view subpath);

// Values (name "" is the default value).
int32_t RegQueryValue(const RegKey& key, std::string_view name, RegValue& out);
int32_t RegGetString(const RegKey& key, std::string_view name, std::string& out);
int32_t RegGetDword(const RegKey& key, std::string_view name, uint32_t& out);
int32_t RegSetString(const RegKey& key, std::string_view name, std::string_view text);
int32_t RegSetDword(const RegKey& key, std::string_view name, uint32_t value);
int32_t RegDeleteValue(const RegKey& key, std::string_view name);

// Holds the hive's lock for its lifetime: changes made meanwhile (by any
// thread of this process) are written once, when the batch ends. The
// changes inside return kRegOk; whether they reached the file is Finish's
// answer (the destructor finishes a batch not finished before).
class RegistryBatch {
public:
    explicit RegistryBatch(Hive hive);
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Writes the changes and releases the lock: false when they could not be
    // written (they are then not kept). Later calls repeat the answer.
    bool Finish();

private:
    Hive hive_;
    bool finished_ = false;
    bool ok_ = true;
};

std::filesystem::path RegistryDir();
std::filesystem::path HiveFilePath(Hive hive);
const char* HiveName(Hive hive);  // "HKEY_CURRENT_USER", ...

// Receives the one-time message about a damaged hive file. The default
// writes it to standard error; the programs show it in a message box.
void SetRegistryDamageReporter(std::function<void(const std::string& message)> reporter);

// Receives a message for every change (or batch of changes) that could not
// be written to its hive file, besides the failure each write returns to its
// caller. None by default; the programs install theirs.
void SetRegistryWriteFailureReporter(std::function<void(const std::string& message)> reporter);

// Forgets every loaded hive so the next access reads the files again (for
// tests that move KESTRIX_REGISTRY_DIR).
void ResetRegistryCache();

}  // namespace kx::platform
