// What a drag out of the archive list offers: the files extracted for it,
// as a text/uri-list of file: URIs, each line ended by CR LF and nothing after.
#pragma once
#include <string>
#include <vector>

#include <wx/dataobj.h>

namespace kx::app {

// `path` as a file: URI; every byte but the unreserved ones and '/' is percent-encoded.
std::string FileUri(const std::string& path);
std::string UriList(const std::vector<std::string>& paths);

// The selected entry names a drag extracts: a name inside a selected folder
// goes with its folder, so it is left out here rather than offered twice.
std::vector<std::string> TopmostNames(const std::vector<std::string>& names);

class UriListData : public wxDataObjectSimple {
public:
    explicit UriListData(const std::vector<std::string>& paths);
    size_t GetDataSize() const override { return list_.size(); }
    bool GetDataHere(void* buf) const override;
    bool SetData(size_t, const void*) override { return false; }
    const std::string& text() const { return list_; }
private:
    std::string list_;
};

}  // namespace kx::app
