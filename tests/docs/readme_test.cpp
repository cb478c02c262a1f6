// The READMEs against the tree: each module's README names every source file
// of the module, the top README names every module, and its table of what
// each module includes is the one the code shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using kx::test::ReadFileBytes;
using kx::test::SourceDir;

// The module folders: those with a README of their own and a build file.
std::set<std::string> Modules() {
    std::set<std::string> modules;
    for (const auto& e : fs::directory_iterator(SourceDir()))
        if (e.is_directory() && fs::exists(e.path() / "README.md") && fs::exists(e.path() / "CMakeLists.txt"))
            modules.insert(e.path().filename().string());
    return modules;
}

bool IsSource(const fs::path& p) {
    static const std::set<std::string> kinds = {".cpp", ".h", ".c", ".py", ".sh"};
    return kinds.count(p.extension().string()) != 0;
}

// A README names a file by its name ("records.h") or its path below the
// module ("shell/startup.h"); a header and its source together by the stem
// with ".*" ("records.*") or by the header alone.
bool Names(const std::string& readme, const fs::path& folder, const fs::path& relative) {
    auto said = [&](const std::string& text) { return readme.find(text) != std::string::npos; };
    const std::string stem = relative.stem().string();
    const bool paired = relative.extension() == ".cpp" && fs::exists(folder / relative.parent_path() / (stem + ".h"));
    return said(relative.filename().string()) || said(relative.string()) || said(stem + ".*") ||
           (paired && said(stem + ".h"));
}

TEST(Readmes, EverySourceFileIsNamedInItsModulesReadme) {
    for (const std::string& module : Modules()) {
        const fs::path folder = SourceDir() / module;
        const std::string readme = ReadFileBytes(folder / "README.md");
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (!e.is_regular_file() || !IsSource(e.path())) continue;
            EXPECT_TRUE(Names(readme, folder, fs::relative(e.path(), folder)))
                << module << "/README.md does not name " << fs::relative(e.path(), SourceDir()).string();
        }
    }
}

// The rows of the top README's "## Dependencies" table: a module and the
// modules it includes from.
std::map<std::string, std::set<std::string>> DocumentedDependencies() {
    const std::string top = ReadFileBytes(SourceDir() / "README.md");
    const size_t from = top.find("\n## Dependencies\n");
    EXPECT_NE(from, std::string::npos) << "README.md has no Dependencies section";
    std::map<std::string, std::set<std::string>> rows;
    if (from == std::string::npos) return rows;
    std::istringstream section(top.substr(from + 1, top.find("\n## ", from + 1) - from - 1));
    static const std::regex row(R"(^\| `([a-z_]+)/` \|([^|]*)\|)");
    static const std::regex name("`([a-z_]+)`");
    for (std::string line; std::getline(section, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::set<std::string>& uses = rows[m[1]];
        const std::string cell = m[2];
        for (std::sregex_iterator n(cell.begin(), cell.end(), name), end; n != end; ++n) uses.insert((*n)[1]);
    }
    return rows;
}

// The other modules whose headers a module's files include.
std::set<std::string> IncludedModules(const std::string& module, const std::set<std::string>& modules) {
    static const std::string kInclude = "#include \"";
    std::set<std::string> used;
    for (const auto& e : fs::recursive_directory_iterator(SourceDir() / module)) {
        if (!e.is_regular_file() || !IsSource(e.path())) continue;
        std::istringstream text(ReadFileBytes(e.path()));
        for (std::string line; std::getline(text, line);) {
            if (line.compare(0, kInclude.size(), kInclude) != 0) continue;
            const size_t slash = line.find('/', kInclude.size());
            if (slash == std::string::npos) continue;
            const std::string from = line.substr(kInclude.size(), slash - kInclude.size());
            if (from != module && modules.count(from)) used.insert(from);
        }
    }
    return used;
}

TEST(Readmes, TheTopReadmeNamesEveryModuleWithWhatItIncludes) {
    const std::string top = ReadFileBytes(SourceDir() / "README.md");
    const std::set<std::string> modules = Modules();
    const auto documented = DocumentedDependencies();
    for (const std::string& module : modules) {
        EXPECT_NE(top.find("| `" + module + "/` |"), std::string::npos) << "the layout table has no row for " << module;
        const auto row = documented.find(module);
        if (row == documented.end()) {
            ADD_FAILURE() << "the Dependencies table has no row for " << module;
            continue;
        }
        EXPECT_EQ(row->second, IncludedModules(module, modules)) << "what " << module << "/ includes";
    }
    for (const auto& [module, uses] : documented) EXPECT_TRUE(modules.count(module)) << module << " is no module";
}

}  // namespace
