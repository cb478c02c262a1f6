// Inflate throughput: ours beside zlib's inflate and libdeflate (linked
// statically) on the same Deflate data, on two corpora of this machine's
// files, each compressed once with zlib at level 6:
// - "project": text and binaries interleaved (headers, programs,
//   documentation), 64 MB;
// - "second": Perl source, shared libraries, icons and gzipped manual
//   pages as they lie on disk (the last two barely compress), 14 MB.
// Each corpus is decoded as one stream and file by file (one stream per
// file, as an archive's entries). Rates are of decompressed bytes, by CPU
// time. Ours decodes into the output buffer, which its sink lends it, as
// libdeflate does; "ours in pieces" is extraction's path, through the
// decoder's own window to a sink that copies each piece out.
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

namespace fs = std::filesystem;

struct Corpus {
    const char* name;
    std::string plain;
    std::vector<size_t> file_ends;       // where each file ends in `plain`
    std::vector<uint8_t> stream;         // all of `plain` as one stream
    std::vector<std::vector<uint8_t>> files;  // each file as a stream of its own
};

std::vector<fs::path> FilesUnder(const fs::path& root, const std::string& ext) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().string().ends_with(ext))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void AddFile(Corpus& c, const fs::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) return;
    c.plain += data.substr(0, limit);
    c.file_ends.push_back(c.plain.size());
}

// Whole files from a few folders, text and binaries interleaved, until 64 MB.
void BuildProject(Corpus& c) {
    constexpr size_t kSize = 64u << 20;
    std::vector<std::vector<fs::path>> sets = {FilesUnder("/usr/include", ""), FilesUnder("/usr/bin", ""),
                                               FilesUnder("/usr/share/doc", "")};
    std::vector<size_t> pos(sets.size(), 0);
    for (size_t k = 0; c.plain.size() < kSize; ++k) {
        size_t s = k % sets.size();
        if (pos[s] >= sets[s].size()) {
            bool all_used = true;
            for (size_t i = 0; i < sets.size(); ++i) all_used &= pos[i] >= sets[i].size();
            if (all_used) pos.assign(sets.size(), 0);
            continue;
        }
        AddFile(c, sets[s][pos[s]++], std::min<size_t>(4u << 20, kSize - c.plain.size()));
    }
}

// Up to `limit` bytes of the files under `root` ending in `ext`, in name order.
void Gather(Corpus& c, const fs::path& root, const std::string& ext, size_t limit) {
    size_t start = c.plain.size();
    for (const fs::path& f : FilesUnder(root, ext)) {
        if (c.plain.size() - start >= limit) break;
        AddFile(c, f, limit - (c.plain.size() - start));
    }
}

void BuildSecond(Corpus& c) {
    Gather(c, "/usr/share/perl", ".pm", 4 << 20);
    Gather(c, "/usr/lib/x86_64-linux-gnu", ".so", 6 << 20);
    Gather(c, "/usr/share", ".png", 2 << 20);
    Gather(c, "/usr/share/man/man1", ".gz", 2 << 20);
}

std::vector<uint8_t> Deflate(const char* data, size_t size) {
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, size));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

enum CorpusKind { kProject, kSecond, kCorpora };
enum Mode { kStream, kFiles };
constexpr const char* kModeNames[2] = {"stream", "files"};

const Corpus& GetCorpus(int which) {
    static Corpus corpora[kCorpora];
    Corpus& c = corpora[which];
    if (c.plain.empty()) {
        c.name = which == kProject ? "project" : "second";
        which == kProject ? BuildProject(c) : BuildSecond(c);
        c.stream = Deflate(c.plain.data(), c.plain.size());
        size_t start = 0, packed = 0;
        for (size_t end : c.file_ends) {
            c.files.push_back(Deflate(c.plain.data() + start, end - start));
            packed += c.files.back().size();
            start = end;
        }
        std::fprintf(stderr, "corpus %s: %zu bytes in %zu files; one stream %zu bytes, file by file %zu\n", c.name,
                     c.plain.size(), c.files.size(), c.stream.size(), packed);
    }
    return c;
}

// Calls `decode(stream, size, out, room)` on each stream of the mode, each
// into its place in `out`; returns false when one fails.
template <class Decode>
bool DecodeAll(const Corpus& c, Mode mode, std::vector<uint8_t>& out, Decode decode) {
    if (mode == kStream) return decode(c.stream.data(), c.stream.size(), out.data(), out.size(), c.plain.size());
    size_t start = 0;
    for (size_t i = 0; i < c.files.size(); ++i) {
        if (!decode(c.files[i].data(), c.files[i].size(), out.data() + start, out.size() - start,
                    c.file_ends[i] - start))
            return false;
        start = c.file_ends[i];
    }
    return true;
}

// Collects the output into one buffer, as libdeflate writes it: the room
// after what it holds is lent to the decoder; or, not lending, it copies
// each piece the decoder hands on, as extraction's sink takes them.
class CopySink : public kx::zip::ByteSink {
public:
    CopySink(uint8_t* out, size_t size, bool lend) : out_(out), size_(size), lend_(lend) {}
    uint8_t* Lend(size_t* room) override {
        if (!lend_) return nullptr;
        *room = size_ - used_;
        return out_ + used_;
    }
    int Write(const uint8_t* data, size_t n) override {
        if (used_ + n > size_) return 50;
        if (data != out_ + used_) std::memcpy(out_ + used_, data, n);
        used_ += n;
        return 0;
    }
    size_t used() const { return used_; }
private:
    uint8_t* out_;
    size_t size_, used_ = 0;
    bool lend_;
};

// The output buffer: the corpus, plus room for a last match past its end.
std::vector<uint8_t> OutputFor(const Corpus& c) { return std::vector<uint8_t>(c.plain.size() + 65536 + 64); }

void Finish(benchmark::State& state, const Corpus& c, const std::vector<uint8_t>& out) {
    if (std::memcmp(out.data(), c.plain.data(), c.plain.size()) != 0) state.SkipWithError("wrong output");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void Ours(benchmark::State& state, bool lend) {
    const Corpus& c = GetCorpus(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out = OutputFor(c);
    kx::zip::Inflater inflater;
    for (auto _ : state) {
        bool ok = DecodeAll(c, static_cast<Mode>(state.range(1)), out,
                            [&](const uint8_t* in, size_t n, uint8_t* to, size_t room, size_t size) {
                                kx::zip::MemorySource src(in, n);
                                CopySink sink(to, room, lend);
                                return inflater.Run(src, sink) == 0 && sink.used() == size;
                            });
        if (!ok) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, c, out);
}
void BM_InflateOurs(benchmark::State& state) { Ours(state, true); }
void BM_InflateOursInPieces(benchmark::State& state) { Ours(state, false); }

void BM_InflateZlib(benchmark::State& state) {
    const Corpus& c = GetCorpus(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out = OutputFor(c);
    z_stream z = {};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        bool ok = DecodeAll(c, static_cast<Mode>(state.range(1)), out,
                            [&](const uint8_t* in, size_t n, uint8_t* to, size_t room, size_t size) {
                                inflateReset(&z);
                                z.next_in = const_cast<Bytef*>(in);
                                z.avail_in = static_cast<uInt>(n);
                                z.next_out = to;
                                z.avail_out = static_cast<uInt>(size);
                                return inflate(&z, Z_FINISH) == Z_STREAM_END;
                            });
        if (!ok) state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    Finish(state, c, out);
}

void BM_InflateLibdeflate(benchmark::State& state) {
    const Corpus& c = GetCorpus(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out = OutputFor(c);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        bool ok = DecodeAll(c, static_cast<Mode>(state.range(1)), out,
                            [&](const uint8_t* in, size_t n, uint8_t* to, size_t room, size_t size) {
                                size_t got = 0;
                                return libdeflate_deflate_decompress(d, in, n, to, size, &got) == LIBDEFLATE_SUCCESS &&
                                       got == size;
                            });
        if (!ok) state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    Finish(state, c, out);
}

void BM_Crc32Ours(benchmark::State& state) {
    const Corpus& c = GetCorpus(kProject);
    for (auto _ : state) benchmark::DoNotOptimize(kx::zip::Crc32(0, c.plain.data(), c.plain.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_Crc32Zlib(benchmark::State& state) {
    const Corpus& c = GetCorpus(kProject);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(c.plain.data()), c.plain.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

// Five repetitions each, reported by their median and their best: on a
// shared machine the best is the pass least disturbed by other work.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define KX_BENCH(f)                                                                               \
    BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("best", Best)-> \
        ReportAggregatesOnly(true)
#define KX_INFLATE_BENCH(f) KX_BENCH(f)->ArgsProduct({{kProject, kSecond}, {kStream, kFiles}})
KX_INFLATE_BENCH(BM_InflateOurs);
KX_INFLATE_BENCH(BM_InflateOursInPieces);
KX_INFLATE_BENCH(BM_InflateZlib);
KX_INFLATE_BENCH(BM_InflateLibdeflate);
KX_BENCH(BM_Crc32Ours);
KX_BENCH(BM_Crc32Zlib);

// Prints ours / theirs (speed, from CPU time per pass) for each pair and
// each corpus and mode after the table, by the median and by the best pass.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.aggregate_name == "median" || r.aggregate_name == "best")
                times_[r.aggregate_name][r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto line = [&](const std::string& what, const std::string& ours, const std::string& theirs, double mb) {
            for (const char* stat : {"median", "best"}) {
                auto& t = times_[stat];
                if (!t.count(ours) || !t.count(theirs)) continue;
                double a = t[ours], b = t[theirs];  // milliseconds per pass
                std::printf("ratio %-44s %-6s %.2fx  (%.0f vs %.0f MB/s)\n", what.c_str(), stat, b / a,
                            mb / (a / 1e3), mb / (b / 1e3));
            }
        };
        for (int corpus = 0; corpus < kCorpora; ++corpus) {
            for (int mode : {kStream, kFiles}) {
                const std::string args = std::to_string(corpus) + "/" + std::to_string(mode);
                if (!times_["best"].count("BM_InflateOurs/" + args)) continue;
                const Corpus& c = GetCorpus(corpus);
                const double mb = static_cast<double>(c.plain.size()) / 1e6;
                const std::string where = std::string(c.name) + ", " + kModeNames[mode] + ": ";
                line(where + "ours/libdeflate", "BM_InflateOurs/" + args, "BM_InflateLibdeflate/" + args, mb);
                line(where + "ours in pieces/libdeflate", "BM_InflateOursInPieces/" + args,
                     "BM_InflateLibdeflate/" + args, mb);
                line(where + "ours/zlib", "BM_InflateOurs/" + args, "BM_InflateZlib/" + args, mb);
            }
        }
        line("crc32 ours/zlib", "BM_Crc32Ours/", "BM_Crc32Zlib/",
             static_cast<double>(GetCorpus(kProject).plain.size()) / 1e6);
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
