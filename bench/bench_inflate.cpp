// Inflate throughput: ours beside zlib's inflate and libdeflate on the same
// Deflate stream. The corpus is a mix of text and binaries of this machine
// (headers, documentation, programs), at least 50 MB, compressed once with
// zlib at level 6. Rates are of decompressed bytes; the ratio lines compare
// ours with zlib and with libdeflate (linked statically) in the same run.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zip/crc32.h"
#include "zip/decoders.h"

namespace {

constexpr size_t kCorpusSize = 64u << 20;

// Whole files from a few folders, text and binaries interleaved, until the corpus is full.
std::string BuildCorpus() {
    std::vector<std::vector<std::filesystem::path>> sets(3);
    const char* roots[3] = {"/usr/include", "/usr/bin", "/usr/share/doc"};
    for (int i = 0; i < 3; ++i) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(roots[i], ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) sets[i].push_back(it->path());
        }
        std::sort(sets[i].begin(), sets[i].end());
    }
    std::string corpus;
    size_t k = 0;
    std::vector<size_t> pos(3, 0);
    while (corpus.size() < kCorpusSize) {
        auto& set = sets[k % 3];
        size_t& p = pos[k % 3];
        ++k;
        if (p >= set.size()) {
            if (pos[0] >= sets[0].size() && pos[1] >= sets[1].size() && pos[2] >= sets[2].size()) pos = {0, 0, 0};
            continue;
        }
        std::ifstream in(set[p++], std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        corpus += data.substr(0, std::min<size_t>(data.size(), 4u << 20));
    }
    corpus.resize(kCorpusSize);
    return corpus;
}

struct Corpus {
    std::string plain;
    std::vector<uint8_t> deflated;
    Corpus() {
        plain = BuildCorpus();
        z_stream z = {};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        deflated.resize(deflateBound(&z, plain.size()));
        z.next_in = reinterpret_cast<Bytef*>(plain.data());
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = deflated.data();
        z.avail_out = static_cast<uInt>(deflated.size());
        deflate(&z, Z_FINISH);
        deflated.resize(z.total_out);
        deflateEnd(&z);
        std::fprintf(stderr, "corpus: %zu bytes, deflated to %zu\n", plain.size(), deflated.size());
    }
};

const Corpus& GetCorpus() {
    static Corpus c;
    return c;
}

// Collects the output the way extraction hands it on: in pieces, into one buffer.
class CopySink : public kx::zip::ByteSink {
public:
    explicit CopySink(uint8_t* out) : out_(out) {}
    int Write(const uint8_t* data, size_t n) override {
        std::memcpy(out_ + used_, data, n);
        used_ += n;
        return 0;
    }
    size_t used() const { return used_; }
private:
    uint8_t* out_;
    size_t used_ = 0;
};

void BM_InflateOurs(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    std::vector<uint8_t> out(c.plain.size());
    kx::zip::Inflater inflater;
    for (auto _ : state) {
        kx::zip::MemorySource src(c.deflated.data(), c.deflated.size());
        CopySink sink(out.data());
        if (inflater.Run(src, sink) != 0 || sink.used() != c.plain.size()) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (std::memcmp(out.data(), c.plain.data(), out.size()) != 0) state.SkipWithError("wrong output");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_InflateZlib(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    std::vector<uint8_t> out(c.plain.size());
    for (auto _ : state) {
        z_stream z = {};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(c.deflated.data());
        z.avail_in = static_cast<uInt>(c.deflated.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_InflateLibdeflate(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    std::vector<uint8_t> out(c.plain.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t n = 0;
        if (libdeflate_deflate_decompress(d, c.deflated.data(), c.deflated.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_Crc32Ours(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    for (auto _ : state) benchmark::DoNotOptimize(kx::zip::Crc32(0, c.plain.data(), c.plain.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_Crc32Zlib(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(c.plain.data()), c.plain.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

// Nine repetitions each, reported by their median and their best: on a
// shared machine the best is the pass least disturbed by other work.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define KX_INFLATE_BENCH(f)                                                                         \
    BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(9)->ComputeStatistics("best", Best)->ReportAggregatesOnly(true)
KX_INFLATE_BENCH(BM_InflateOurs);
KX_INFLATE_BENCH(BM_InflateZlib);
KX_INFLATE_BENCH(BM_InflateLibdeflate);
KX_INFLATE_BENCH(BM_Crc32Ours);
KX_INFLATE_BENCH(BM_Crc32Zlib);

// Prints ours / theirs (speed, from CPU time per pass) for each pair after
// the table, by the median and by the best pass.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.aggregate_name == "median" || r.aggregate_name == "best")
                times_[r.aggregate_name][r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double mb = static_cast<double>(kCorpusSize) / 1e6;
        auto line = [&](const char* what, const char* ours, const char* theirs) {
            for (const char* stat : {"median", "best"}) {
                auto& t = times_[stat];
                if (!t.count(ours) || !t.count(theirs)) continue;
                double a = t[ours], b = t[theirs];  // milliseconds per pass
                std::printf("ratio %-24s %-6s %.2fx  (%.0f vs %.0f MB/s)\n", what, stat, b / a, mb / (a / 1e3),
                            mb / (b / 1e3));
            }
        };
        line("inflate ours/zlib", "BM_InflateOurs", "BM_InflateZlib");
        line("inflate ours/libdeflate", "BM_InflateOurs", "BM_InflateLibdeflate");
        line("crc32 ours/zlib", "BM_Crc32Ours", "BM_Crc32Zlib");
    }
private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // The repetitions of ours, zlib and libdeflate run in a shuffled order,
    // so a busy spell of the machine falls on all of them alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
