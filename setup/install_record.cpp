/*
 * Writes the uninstall script of one installation and gathers what can only be written at its end.
 * Files and added lines go out at once through Line, while folders and earlier keys wait in
 * vectors until Finish. Merge has to come before new files are checked for ownership, since it
 * fills the set that Files returns.
 */
#include "setup/install_record.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/folders.h"
#include "uninstall/uninstall_script.h"

namespace kx::setup {

namespace fs = std::filesystem;

namespace {

// `tag` must be exactly five characters, as it is compared whole.
bool HasTag(const std::string& line, const char* tag) { return line.compare(0, 5, tag) == 0; }

}  // namespace

std::vector<std::string> ReadRecordLines(const std::string& path) {
    std::vector<std::string> lines;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return lines;
    std::string line;
    while (ReadScriptLine(line, f)) lines.push_back(line);
    std::fclose(f);
    return lines;
}

void InstallRecord::Merge(const std::vector<std::string>& earlier) {
    for (const std::string& l : earlier) {
        if (l.size() < 5 || HasTag(l, "Name:")) continue;
        const std::string tag = l.substr(0, 5), rest = l.substr(5);
        if (tag == "Dire:" || tag == "UDir:") {
            if (tag == "Dire:") folders_.push_back(rest);
            else earlier_keys_.push_back(l);
        } else if (tag == "File:" || tag == kOwnFileTag || tag == kAddedLineTag || tag == "UFil:") {
            // Copied as it stands, not through File or OwnFile, so an "FSum:" line keeps the
            // checksum taken when it was first recorded.
            Line(tag, rest);
            const ScriptEntry e = InterpretScriptLine(l, tag == "UFil:" ? kUserSet : kInstallationSet);
            if (e.kind == ScriptEntry::kFile || e.kind == ScriptEntry::kOwnFile) files_.insert(e.path);
        } else {
            earlier_keys_.push_back(l);
        }
    }
}

void InstallRecord::Line(const std::string& tag, const std::string& argument) {
    if (!written_.insert(tag + argument).second) return;
    std::fprintf(script_, "%s%s\n", tag.c_str(), argument.c_str());
    // Flushed line by line, so the script on disk is up to date if the run stops midway.
    std::fflush(script_);
}

void InstallRecord::File(const std::string& path) {
    files_.insert(path);
    Line("File:", path);
}

void InstallRecord::OwnFile(const std::string& path) {
    const std::string sum = ContentSum(path);
    // A file that gives no checksum is left out, since removal would have nothing to compare.
    if (sum.empty()) return;
    files_.insert(path);
    Line(kOwnFileTag, sum + " " + path);
}

void InstallRecord::AddedLine(const std::string& file, const std::string& line) {
    Line(kAddedLineTag, line + "\t" + file);
}

std::vector<std::string> MissingFolders(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // With only /home/u present, "/home/u/.local/bin/" gives "/home/u/.local/bin", then
    // "/home/u/.local", and the walk stops at /home/u.
    for (fs::path p = fs::path(folder).lexically_normal(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        if (p.filename().empty()) continue;  // a trailing "/"
        if (fs::exists(p, ec)) break;
        out.push_back(p.string());
    }
    return out;
}

void InstallRecord::NoteMissingFolders(const std::string& folder) {
    for (const std::string& f : MissingFolders(folder)) folders_.push_back(f);
}

void InstallRecord::Folder(const std::string& folder) { folders_.push_back(folder); }

void InstallRecord::Finish(const std::vector<std::string>& keys) {
    std::vector<std::string> folders;
    // With the slash added, "/a/b" and "/a/b/" become one text, which Line writes once. A longer
    // path sorts first, so a child precedes its parent.
    for (const std::string& f : folders_) folders.push_back(platform::WithSlash(f));
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    for (const std::string& f : folders) Line("Dire:", f);
    for (const std::string& k : keys) Line(k.substr(0, 5), k.substr(5));
    for (const std::string& k : earlier_keys_) Line(k.substr(0, 5), k.substr(5));
}

void InstallRecord::RemoveEmptyFolders() const {
    std::vector<std::string> folders = folders_;
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // rmdir refuses a folder that still holds something, so folders in use stay.
    for (const std::string& f : folders) ::rmdir(f.c_str());
}

}  // namespace kx::setup
