// The setup program's own extractor for its payload archive ("data2.kxp"):
// a plain ZIP archive, possibly with bytes in front of it, whose entries are
// stored or deflated. Every file is recorded in the uninstall script before
// it is created, so a failed installation can be taken back.
#pragma once

#include <cstdio>
#include <string>

#include "platform/prompter.h"

namespace kx::setup {

// Results of ExtractPayload.
inline constexpr int kPayloadOk = 0;
inline constexpr int kPayloadUnknownMethod = 1;
inline constexpr int kPayloadFailed = 2;      // open, directory, folder, CRC, read, write, unsafe name
inline constexpr int kPayloadNoMemory = 6;
inline constexpr int kPayloadNoFolder = 53;   // a folder for an entry could not be made

// The progress window while the payload is unpacked; the default does nothing.
class PayloadProgress {
public:
    virtual ~PayloadProgress() = default;
    virtual void Open(const std::string& title, const std::string& text) {}
    virtual void SetEntry(const std::string& text) {}
    virtual void SetPosition(int position) {}  // 0 to 128
    virtual void Pump() {}                     // serve waiting window messages
    virtual void Close() {}
};

// Creates every folder named before each "/" of `path` (not the part after
// the last one). On failure shows the path up to the folder that could not
// be made, titled "Error Creating Directory", and returns 53; else 0.
int CreateFolderPath(const std::string& path, platform::Prompter& prompter);

// Unpacks source_folder + payload_name into install_folder, writing a
// "File:" line to `script` for every file. Entry names that would land
// outside the folder (absolute, "..", through or as a symbolic link) are
// refused. Stored Unix permissions are applied; an archive without them
// still gets its program files marked executable.
int ExtractPayload(const std::string& source_folder, const std::string& payload_name,
                   const std::string& install_folder, std::FILE* script, platform::Prompter& prompter,
                   PayloadProgress& progress);

}  // namespace kx::setup
