// Our Deflate at levels 1, 6 and 9 beside zlib and libdeflate at the same
// levels, on one corpus of text, source code and machine code found on
// this system. After the Google Benchmark rows, a summary gives per level
// the compressed size and speed of each, and ours / zlib for both.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zip/deflate.h"

namespace {

namespace fs = std::filesystem;

// Up to `limit` bytes from the files under `root` whose names end in `ext`, in name order.
void Gather(std::string& out, const fs::path& root, const std::string& ext, size_t limit) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && it->path().string().ends_with(ext)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    size_t start = out.size();
    for (const auto& f : files) {
        if (out.size() - start >= limit) break;
        std::ifstream in(f, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out += data.substr(0, limit - (out.size() - start));
    }
}

const std::string& Corpus() {
    static const std::string corpus = [] {
        std::string c;
        Gather(c, KX_SOURCE_DIR "/../../shared", ".md", 1 << 20);  // prose
        Gather(c, "/usr/lib/python3.11", ".py", 8 << 20);         // source code
        Gather(c, "/usr/include", ".h", 4 << 20);                  // C headers
        Gather(c, "/usr/bin", "cmake", 6 << 20);                   // machine code
        std::fprintf(stderr, "corpus: %zu bytes\n", c.size());
        return c;
    }();
    return corpus;
}

size_t Ours(int level, std::string& out) {
    static kx::zip::Deflater deflater;
    const std::string& c = Corpus();
    kx::zip::DeflateBuffer(deflater, c.data(), c.size(), level, out);
    return out.size();
}

size_t Zlib(int level, std::string& out) {
    const std::string& c = Corpus();
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&z, c.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.data()));
    z.avail_in = static_cast<uInt>(c.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

size_t Libdeflate(int level, std::string& out) {
    const std::string& c = Corpus();
    libdeflate_compressor* d = libdeflate_alloc_compressor(level);
    out.resize(libdeflate_deflate_compress_bound(d, c.size()));
    size_t n = libdeflate_deflate_compress(d, c.data(), c.size(), out.data(), out.size());
    libdeflate_free_compressor(d);
    return n;
}

template <size_t (*F)(int, std::string&)>
void BM(benchmark::State& state) {
    int level = static_cast<int>(state.range(0));
    std::string out;
    size_t size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(size = F(level, out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Corpus().size()));
    state.counters["ratio%"] = 100.0 * static_cast<double>(size) / static_cast<double>(Corpus().size());
}
BENCHMARK(BM<Ours>)->Name("Deflate/ours")->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM<Zlib>)->Name("Deflate/zlib")->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM<Libdeflate>)->Name("Deflate/libdeflate")->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

// Best of five runs, in MB/s.
double Speed(size_t (*f)(int, std::string&), int level, size_t& size) {
    std::string out;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        size = f(level, out);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return static_cast<double>(Corpus().size()) / 1e6 / best;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nlevel  ours size  zlib size  size ours/zlib  ours MB/s  zlib MB/s  speed ours/zlib  "
                "libdeflate size  libdeflate MB/s\n");
    for (int level : {1, 6, 9}) {
        size_t so = 0, sz = 0, sl = 0;
        double vo = Speed(Ours, level, so), vz = Speed(Zlib, level, sz), vl = Speed(Libdeflate, level, sl);
        std::printf("%5d %10zu %10zu %14.4f %10.1f %10.1f %16.2f %16zu %16.1f\n", level, so, sz,
                    static_cast<double>(so) / static_cast<double>(sz), vo, vz, vo / vz, sl, vl);
    }
    return 0;
}
