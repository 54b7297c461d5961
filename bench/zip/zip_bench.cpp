// Extracting a 1 MB deflated entry with ZipReader against zlib's own raw inflate of the same
// compressed bytes, in the same run; prints the ratios at the end. Two kinds of content:
// text-like (compresses well) and PNG-like (already compressed pixels, barely shrinks: what a
// workbook thumbnail is). Further peers: raw inflate plus the CRC-32 that every ZIP extractor
// computes (the reader checks it), and `unzip -p` as a whole process when it is installed.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <map>
#include <random>
#include <string>

#include "backends/ZipReader.h"
#include "tests/zip/zip_writer.h"

namespace {

// Both contents are exactly this long, 1,048,576 bytes, so the narrowing casts to uInt and
// uint32_t further down lose nothing.
constexpr size_t kEntrySize = 1 << 20;

// Appends words until the string has at least kEntrySize bytes, then trims the overshoot, so the
// last word may be cut short.
std::string textContent()
{
    // The fixed seed gives the same words in every run, which keeps results from separate runs
    // comparable.
    std::mt19937 rng(7);
    static const char* words[] = {"topic", "branch", "summary", "boundary", "relationship",
                                  "marker", "note", "label", "sheet", "style", "theme", "map"};
    std::string s;
    while (s.size() < kEntrySize) {
        s += words[rng() % 12];
        s += (rng() % 9 == 0) ? "\n" : " ";
    }
    s.resize(kEntrySize);
    return s;
}

std::string pngLikeContent()
{
    // Mostly noise with some runs, as the filtered rows of a screenshot-like picture.
    std::mt19937 rng(11);
    std::string s(kEntrySize, '\0');
    // Blocks of 64 bytes in a cycle of four: bytes 0 to 63 are zero, 64 to 255 are noise, 256 to
    // 319 are zero again. About a quarter of the entry can therefore shrink, while the noise stays
    // near its full size.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i / 64) % 4 == 0 ? char(0) : char(rng() & 0xFF);
    return s;
}

// One content in the three forms the benchmarks need: plain for checking, raw deflate for zlib,
// and a whole archive for the reader and unzip. Keep content declared before crc: members are
// initialised in declaration order, and crc is computed from the content member after the argument
// has been moved into it.
struct Fixture {
    std::string content, deflated, archive;
    uint32_t crc; // the stored CRC the peer checks against, computed once
    explicit Fixture(std::string c) : content(std::move(c)), crc(ziptest::crcOf(content))
    {
        deflated = ziptest::deflateRaw(content);
        ziptest::Archive a;
        // unzipProcess asks for the entry by this name, and the reader takes it as index 0, so it
        // has to stay first and keep its name.
        a.entries.push_back({"Thumbnails/thumbnail.png", content, 8});
        archive = ziptest::build(a);
    }
};

// The first call builds both fixtures, whichever is asked for. Callers fetch theirs before the
// timing loop, so generating and compressing the data is not measured.
const Fixture& fixture(bool text)
{
    static const Fixture t(textContent()), p(pngLikeContent());
    return text ? t : p;
}

void extractWithReader(benchmark::State& state, bool text)
{
    const Fixture& f = fixture(text);
    std::string out(f.content.size(), '\0');
    for (auto _ : state) {
        ZipReader* r = nullptr;
        ZipEntryInfo info;
        // A nonzero result from any of the three calls counts as failure and ends the chain.
        // Opening the archive and reading the entry's info are part of the measured time, not just
        // the extraction.
        if (zipOpenMemory(&r, f.archive.data(), f.archive.size(), "") || zipEntryInfo(r, 0, &info) ||
            zipExtractToMemory(r, 0, out.data(), uint32_t(out.size()))) {
            state.SkipWithError("extraction failed");
            break;
        }
        zipClose(r);
        benchmark::DoNotOptimize(out.data());
    }
    // Compared after the loop to keep it out of the timing, so it sees what the last iteration
    // left in the buffer.
    if (out != f.content)
        state.SkipWithError("wrong content");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.content.size()));
}

void inflateWithZlib(benchmark::State& state, bool text, bool withCrc)
{
    const Fixture& f = fixture(text);
    std::string out(f.content.size(), '\0');
    for (auto _ : state) {
        z_stream s{};
        // Negative window bits select raw deflate, without a zlib header or trailer, which is the
        // form that deflated holds.
        inflateInit2(&s, -MAX_WBITS);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.deflated.data()));
        s.avail_in = uInt(f.deflated.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = uInt(out.size());
        // A single call suffices because all input is present and the output buffer has the exact
        // final size. Z_STREAM_END then means the whole stream was decoded.
        const int rc = inflate(&s, Z_FINISH);
        // Comes before the check of rc so that the inflate state is freed on failure too.
        inflateEnd(&s);
        if (rc != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            break;
        }
        if (withCrc && crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())) != f.crc)
            state.SkipWithError("crc");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.content.size()));
}

// unzip -p of the entry to /dev/null, process start included.
void unzipProcess(benchmark::State& state, bool text)
{
    if (std::system("unzip -v >/dev/null 2>&1") != 0) {
        state.SkipWithError("unzip not installed");
        return;
    }
    const Fixture& f = fixture(text);
    // mkdtemp replaces the X characters in place, so this has to be a writable array, not a
    // pointer to a literal.
    char dir[] = "/tmp/zipbench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temp dir");
        return;
    }
    const std::string path = std::string(dir) + "/entry.zip";
    if (FILE* fp = std::fopen(path.c_str(), "wb")) {
        std::fwrite(f.archive.data(), 1, f.archive.size(), fp);
        std::fclose(fp);
    }
    const std::string cmd = "unzip -p '" + path + "' Thumbnails/thumbnail.png >/dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("unzip failed");
            break;
        }
    // The file goes first, since rmdir removes only empty directories. A failed run breaks out of
    // the loop and still gets here.
    std::remove(path.c_str());
    rmdir(dir);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.content.size()));
}

// main puts these names together from "BM_", the peer and the kind to look up results, so renaming
// a function means changing the lists there.
void BM_ZipReader_Text(benchmark::State& s) { extractWithReader(s, true); }
void BM_ZlibInflate_Text(benchmark::State& s) { inflateWithZlib(s, true, false); }
void BM_ZlibInflateCrc_Text(benchmark::State& s) { inflateWithZlib(s, true, true); }
void BM_UnzipProcess_Text(benchmark::State& s) { unzipProcess(s, true); }
void BM_ZipReader_PngLike(benchmark::State& s) { extractWithReader(s, false); }
void BM_ZlibInflate_PngLike(benchmark::State& s) { inflateWithZlib(s, false, false); }
void BM_ZlibInflateCrc_PngLike(benchmark::State& s) { inflateWithZlib(s, false, true); }
void BM_UnzipProcess_PngLike(benchmark::State& s) { unzipProcess(s, false); }
BENCHMARK(BM_ZipReader_Text);
BENCHMARK(BM_ZlibInflate_Text);
BENCHMARK(BM_ZlibInflateCrc_Text);
BENCHMARK(BM_UnzipProcess_Text);
BENCHMARK(BM_ZipReader_PngLike);
BENCHMARK(BM_ZlibInflate_PngLike);
BENCHMARK(BM_ZlibInflateCrc_PngLike);
BENCHMARK(BM_UnzipProcess_PngLike);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* kind : {"Text", "PngLike"})
        for (const char* peer : {"ZlibInflate", "ZlibInflateCrc", "UnzipProcess"})
            reporter.printRatio(std::string("BM_ZipReader_") + kind, std::string("BM_") + peer + "_" + kind);
    // The same pairs again, ours and the peer alternating call by call.
    std::printf("\ninterleaved (ours / peer):\n");
    for (bool text : {true, false}) {
        const Fixture& f = fixture(text);
        std::string out(f.content.size(), '\0');
        auto reader = [&] {
            ZipReader* r = nullptr;
            ZipEntryInfo info;
            if (!zipOpenMemory(&r, f.archive.data(), f.archive.size(), "") && !zipEntryInfo(r, 0, &info))
                zipExtractToMemory(r, 0, out.data(), uint32_t(out.size()));
            zipClose(r);
            benchmark::DoNotOptimize(out.data());
        };
        auto zlibCrc = [&] {
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.deflated.data()));
            z.avail_in = uInt(f.deflated.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            inflate(&z, Z_FINISH);
            inflateEnd(&z);
            // Passing the comparison to DoNotOptimize keeps the CRC from being dropped as an
            // unused result.
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())) == f.crc);
        };
        benchutil::compare(text ? "1 MB text entry: reader vs inflate + CRC" : "1 MB PNG-like entry: reader vs inflate + CRC",
                           benchutil::rounds(200), reader, zlibCrc, "");
    }
    benchmark::Shutdown();
    return 0;
}
