// The Smart Search walk on its own, for bench/smart_search.sh: walks the
// given roots the way the dialog does and prints how many folders it read
// and which archives it found (one path a line), so its output can be
// checked against find's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/search/smart_search_walk.h"

int main(int argc, char** argv) {
    unsigned threads = 0;
    std::vector<std::string> roots;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--threads=", 0) == 0) threads = unsigned(std::atoi(a.c_str() + 10));
        else roots.push_back(a);
    }
    if (roots.empty()) {
        std::fprintf(stderr, "usage: smart_search_walk [--threads=N] ROOT...\n");
        return 2;
    }
    long folders = 0;
    std::vector<kx::app::FoundFile> found = kx::app::WalkForArchives(roots, threads, &folders);
    for (const kx::app::FoundFile& f : found) std::printf("%s\n", f.path.c_str());
    std::fprintf(stderr, "%ld folders, %zu archives\n", folders, found.size());
    return 0;
}
