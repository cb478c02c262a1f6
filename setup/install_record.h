// The record of one installation: its uninstall script ("deinst.lst" in the
// installation folder), written line by line as things come into being.
// Installing again into the same folder (a repair or a newer version)
// merges the earlier record into the new one, so the next uninstall still
// finds everything either put in place; each folder keeps its own record.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace kx::setup {

// Every line of the script at `path`; empty when there is none.
std::vector<std::string> ReadRecordLines(const std::string& path);

// `folder` and each parent of it that does not exist yet, the deepest first.
std::vector<std::string> MissingFolders(const std::string& folder);

class InstallRecord {
public:
    explicit InstallRecord(std::FILE* script) : script_(script) {}

    // The lines of an earlier record of this folder: its files and added
    // lines are listed again at once, its folders join the folder block,
    // and its keys follow the keys of Finish. Its "Name:" line is not taken.
    void Merge(const std::vector<std::string>& earlier);

    // Writes tag + argument as a line, once: a line already written is not repeated.
    void Line(const std::string& tag, const std::string& argument);
    // A file removed with the installation ("File:").
    void File(const std::string& path);
    // A file in a place other programs share, removed only while it still
    // holds what it holds now ("FSum:").
    void OwnFile(const std::string& path);
    // Our line in a shared text file ("Line:").
    void AddedLine(const std::string& file, const std::string& line);
    // Folders the installation made: `folder` and each missing parent of it
    // (call before making it), or one folder known to be new.
    void NoteMissingFolders(const std::string& folder);
    void Folder(const std::string& folder);

    // Files this record (with the merged one) names, for telling our files
    // from other people's.
    const std::set<std::string>& Files() const { return files_; }

    // The folders as one block, deepest first (removal takes only empty
    // folders, in the order listed), then `keys` (each a tag and its
    // argument), then the earlier record's keys not listed yet.
    void Finish(const std::vector<std::string>& keys);
    // After a rollback: the folders the script itself kept from being empty.
    void RemoveEmptyFolders() const;

private:
    std::FILE* script_;
    std::set<std::string> written_;
    std::set<std::string> files_;
    std::vector<std::string> folders_;
    std::vector<std::string> earlier_keys_;
};

}  // namespace kx::setup
