// Our Deflate at levels 1, 6 and 9 beside zlib and libdeflate at the same
// levels, on three corpora found on this system: the mixed one (prose,
// Python source, C headers, machine code), a second of other kinds (Perl
// source, shared libraries, icons, manual pages as they lie on disk, in
// gzip) and one of already-compressed data alone (gzip files, JPEG
// photographs). After the Google
// Benchmark rows (wall time, mixed corpus), a summary per corpus gives per
// level the compressed size and CPU-time speed of each, with ours against
// zlib and against libdeflate, then the sizes at every level.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zip/deflate.h"

namespace {

namespace fs = std::filesystem;

// Up to `limit` bytes from the files under `root` whose names end in `ext`
// (and that hold at least `min_size` bytes), in name order.
void Gather(std::string& out, const fs::path& root, const std::string& ext, size_t limit, uintmax_t min_size = 0) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && it->path().string().ends_with(ext) && it->file_size(ec) >= min_size)
            files.push_back(it->path());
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

enum CorpusKind { kMixed, kSecond, kCompressed, kCorpora };
constexpr const char* kCorpusNames[kCorpora] = {"mixed", "second", "compressed"};
int g_corpus = kMixed;  // the corpus the contenders compress

const std::string& Corpus(int which = g_corpus) {
    static std::string corpora[kCorpora];
    std::string& c = corpora[which];
    if (c.empty()) {
        if (which == kMixed) {
            Gather(c, KX_SOURCE_DIR "/../../shared", ".md", 1 << 20);  // prose
            Gather(c, "/usr/lib/python3.11", ".py", 8 << 20);         // source code
            Gather(c, "/usr/include", ".h", 4 << 20);                  // C headers
            Gather(c, "/usr/bin", "cmake", 6 << 20);                   // machine code
        } else if (which == kSecond) {
            Gather(c, "/usr/share/perl", ".pm", 4 << 20);             // source code
            Gather(c, "/usr/lib/x86_64-linux-gnu", ".so", 6 << 20);   // shared libraries
            Gather(c, "/usr/share", ".png", 2 << 20);                 // images
            Gather(c, "/usr/share/man/man1", ".gz", 2 << 20);         // gzip files
        } else {
            // Files of some size: small ones are mostly headers, which do compress.
            Gather(c, "/usr/share", ".gz", 8 << 20, 64 << 10);  // gzip files
            Gather(c, "/usr/share", ".jpg", 1 << 20);            // photographs
        }
        std::fprintf(stderr, "corpus %s: %zu bytes\n", kCorpusNames[which], c.size());
    }
    return c;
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

// CPU time of this thread: the machine is shared, and one compression is
// one core's work, so wall time would count other people's load.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Contender {
    const char* name;
    size_t (*run)(int, std::string&);
};
constexpr Contender kContenders[] = {{"ours", Ours}, {"zlib", Zlib}, {"libdeflate", Libdeflate}};
constexpr int kLevels[] = {1, 6, 9};

}  // namespace

// The summary: rounds of every contender at every level, interleaved
// (ours, zlib, libdeflate, then the next level), so that a change in the
// machine's load falls on all of them alike; the best CPU time of each is
// kept. KX_BENCH_ROUNDS sets the number of rounds (default 5);
// KX_BENCH_SUMMARY_ONLY=1 skips the Google Benchmark rows.
int main(int argc, char** argv) {
    if (!std::getenv("KX_BENCH_SUMMARY_ONLY")) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    int rounds = std::getenv("KX_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("KX_BENCH_ROUNDS"))) : 5;
    // KX_BENCH_CORPUS=name runs one corpus only.
    const char* only = std::getenv("KX_BENCH_CORPUS");
    for (int corpus = 0; corpus < kCorpora; ++corpus) {
        if (only && std::string(only) != kCorpusNames[corpus]) continue;
        g_corpus = corpus;
        constexpr size_t kN = std::size(kContenders), kL = std::size(kLevels);
        double best[kN][kL];
        size_t size[kN][kL] = {};
        std::fill(&best[0][0], &best[0][0] + kN * kL, 1e9);
        std::string out;
        for (int r = 0; r < rounds; ++r)
            for (size_t l = 0; l < kL; ++l)
                for (size_t c = 0; c < kN; ++c) {
                    double t0 = ThreadSeconds();
                    size[c][l] = kContenders[c].run(kLevels[l], out);
                    best[c][l] = std::min(best[c][l], ThreadSeconds() - t0);
                }
        double mb = static_cast<double>(Corpus().size()) / 1e6;
        std::printf("\nCorpus %s, %.1f MB: CPU time, best of %d interleaved rounds\n", kCorpusNames[corpus], mb,
                    rounds);
        std::printf("level  ours bytes  zlib bytes  size vs zlib  ours MB/s  zlib MB/s  speed vs zlib  "
                    "libdeflate bytes  libdeflate MB/s  size vs libdeflate  speed vs libdeflate\n");
        for (size_t l = 0; l < kL; ++l) {
            double so = static_cast<double>(size[0][l]), sz = static_cast<double>(size[1][l]);
            double sl = static_cast<double>(size[2][l]);
            double vo = mb / best[0][l], vz = mb / best[1][l], vl = mb / best[2][l];
            std::printf("%5d %11zu %11zu %+12.3f%% %10.1f %10.1f %13.2fx %17zu %16.1f %+18.3f%% %19.2fx\n",
                        kLevels[l], size[0][l], size[1][l], 100.0 * (so - sz) / sz, vo, vz, vo / vz, size[2][l], vl,
                        100.0 * (so - sl) / sl, vo / vl);
        }
        // Every level's size, ours and zlib's: each level must come out no
        // larger than the one below it, and no larger than zlib's.
        std::printf("sizes at levels 1-9 (ours / zlib):");
        size_t previous = SIZE_MAX;
        bool ordered = true, under_zlib = true;
        for (int level = 1; level <= 9; ++level) {
            const size_t ours = Ours(level, out), zlib = Zlib(level, out);
            std::printf(" %zu/%zu", ours, zlib);
            ordered = ordered && ours <= previous;
            under_zlib = under_zlib && ours <= zlib;
            previous = ours;
        }
        std::printf("\neach level no larger than the one below: %s; every level at or under zlib's: %s\n",
                    ordered ? "yes" : "NO", under_zlib ? "yes" : "NO");
    }
    return 0;
}
