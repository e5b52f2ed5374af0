// The label subsystem: a label send on a real line (a pseudo-terminal)
// against its floor, sorting both sides, the worst search, an alpha file
// saved (with fsync) and loaded, and a full page of the editor drawn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "alphas/alpha_csv.h"
#include "alphas/alpha_editor.h"
#include "alphas/alpha_files.h"
#include "alphas/alphas_internal.h"
#include "alphas/transmission.h"
#include "model/frame.h"
#include "model/settings.h"
#include "model/sorting.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

// The same seed gives the same labels on every run with one standard library, so runs can be
// compared. The range takes in both ends, ' ' (32) to 'z' (122), and so includes the comma and the
// double quote, which write_full_side has to replace.
void random_labels(Label* labels, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> letter(' ', 'z');
    for (int k = 0; k < kChannels; ++k) {
        for (int m = 0; m < kLabelChars; ++m) labels[k][m] = static_cast<char>(letter(random));
        // A label holds kLabelChars characters and one more byte for this terminator.
        labels[k][kLabelChars] = '\0';
    }
}

// The controller's end of a pseudo-terminal, read as fast as bytes come,
// with the terminal's port open on the other.
struct Line {
    int master = -1;
    std::atomic<bool> reading{true};
    std::atomic<long> bytes{0};
    std::thread reader;
    Line() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the process's controlling terminal. The
        // grant and the unlock must both come before the other end is opened.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        // The port must have its device path before setup_ports runs.
        set_port_device(model::settings().port, ::ptsname(master));
        setup_ports();
        // Started last, because the thread uses master, reading and bytes from its first pass.
        reader = std::thread([this] {
            std::uint8_t chunk[4096];
            pollfd p{master, POLLIN, 0};
            while (reading) {
                // The 20 ms limit lets the loop look at reading again on a silent line; with an
                // endless wait the join in the destructor could hang.
                if (::poll(&p, 1, 20) <= 0) continue;
                ssize_t n = ::read(master, chunk, sizeof chunk);
                if (n <= 0) break;
                bytes += n;
            }
        });
    }
    // The reader is stopped and joined before master is closed, so it never polls or reads a
    // descriptor that is gone.
    ~Line() {
        reading = false;
        reader.join();
        reset_port(model::settings().port);
        ::close(master);
    }
};

void BM_TransmitAlphas(benchmark::State& state) {
    // Declared before line and so destroyed after it: the port is reset while this backend still
    // exists.
    RealTimeBackend clock;
    reset_system_tables();
    random_labels(model::detail::writable_frame().input_alphas, 1);
    Line line;
    double seconds = 0;
    long sent = 0;
    for (auto _ : state) {
        // The reader's count runs on over all passes, so each pass takes the difference from its
        // own start.
        const long bytes_before = line.bytes;
        const Clock::time_point start = Clock::now();
        transmit_alphas(43, 17, 0);
        drain_port(model::settings().port);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Only the span measured here is reported, which is why the benchmark is registered with
        // UseManualTime.
        state.SetIterationTime(seconds);
        platform::delay_ms(50);  // the reader takes the last bytes, outside the time
        sent = line.bytes - bytes_before;
    }
    // On a pseudo-terminal the floor is the two 300 ms waits; a 19200-baud
    // line adds 10 bits for each of the 2601 bytes.
    const double floor = 0.600;
    // seconds and sent are overwritten on each pass, so the counters show the last one. A send of
    // 0.612 s would give 12 in over_floor_ms.
    state.counters["seconds"] = seconds;
    state.counters["bytes"] = static_cast<double>(sent);
    state.counters["floor_s"] = floor;
    state.counters["over_floor_ms"] = 1000 * (seconds - floor);
    // 2601 bytes of 10 bits at 19200 baud take about 1.355 s, so this comes to about 1.955 s.
    state.counters["floor_19200_s"] = floor + 2601 * 10 / 19200.0;
}
BENCHMARK(BM_TransmitAlphas)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SortBothSides(benchmark::State& state) {
    reset_system_tables();
    // Different seeds give the two sides different labels. They are filled once, outside the timed
    // loop.
    random_labels(model::detail::writable_frame().input_alphas, 2);
    random_labels(model::detail::writable_frame().output_alphas, 3);
    for (auto _ : state) {
        sort_inalphas();
        sort_outalphas();
        benchmark::DoNotOptimize(model::frame().ialpha_sort_table);
        benchmark::DoNotOptimize(model::frame().oalpha_sort_table);
    }
}
BENCHMARK(BM_SortBothSides)->Unit(benchmark::kMicrosecond);

// Every label shares the first 7 characters of the 8 searched for, and none has the 8th.
void BM_WorstSearch(benchmark::State& state) {
    reset_system_tables();
    // Nine bytes are the 8 characters and the terminator. The labels are in lower case and the
    // searched text in upper case, so the shared 7 characters match only when case is ignored.
    for (Label& label : model::detail::writable_frame().input_alphas) std::memcpy(label, "abcdefgh", 9);
    for (auto _ : state) benchmark::DoNotOptimize(find_label(model::frame().input_alphas, "ABCDEFGX"));
}
BENCHMARK(BM_WorstSearch)->Unit(benchmark::kNanosecond);

// Moves the whole process into a fresh directory, so that relative file names land there, and goes
// back when it is destroyed. It must be constructed before any file is written.
struct ScratchDirectory {
    std::filesystem::path previous = std::filesystem::current_path(), path;
    ScratchDirectory() {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tmrterm-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        std::filesystem::current_path(path);
    }
    ~ScratchDirectory() {
        // Leave the directory first, so that the process is never left standing in one that has
        // been removed.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
};

void BM_SaveAlphaFile(benchmark::State& state) {
    ScratchDirectory scratch;
    reset_system_tables();
    random_labels(model::detail::writable_frame().input_alphas, 4);
    for (auto _ : state) {
        // The image is built inside the loop, so the time covers encoding as well as saving.
        const std::vector<std::uint8_t> image = alpha_file_image(alpha_tables_of(0));
        if (!platform::save_operator_file("BENCH.ALF", image.data(), image.size())) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveAlphaFile)->Unit(benchmark::kMillisecond);

void BM_LoadAlphaFile(benchmark::State& state) {
    ScratchDirectory scratch;
    reset_system_tables();
    random_labels(model::detail::writable_frame().input_alphas, 5);
    const std::vector<std::uint8_t> image = alpha_file_image(alpha_tables_of(0));
    platform::save_operator_file("bench.alf", image.data(), image.size());
    for (auto _ : state) {
        // Saved as "bench.alf" but asked for as "BENCH.ALF": the load works only if both names
        // lead to the same file.
        std::optional<std::vector<unsigned char>> bytes = platform::read_operator_file("BENCH.ALF", kAlphaFileBytes, platform::Beyond::take_first);
        model::Frame& frame = model::detail::writable_frame();
        // The image was made from the input labels but is read into the output tables, so loading
        // leaves its source as it was.
        const AlphaTables outputs{frame.output_alphas, frame.output_links, frame.output_chan_notes};
        if (!bytes || !read_alpha_file_image(*bytes, outputs)) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadAlphaFile)->Unit(benchmark::kMicrosecond);

void BM_DrawPage(benchmark::State& state) {
    platform::TestBackend backend;
    reset_system_tables();
    random_labels(model::detail::writable_frame().input_alphas, 6);
    for (auto _ : state) {
        draw_alpha_page(0, 0, kAlphaFirstRow, model::frame().input_alphas, model::frame().input_links);
        // Hands the drawn cells to the library, so the compiler can't treat the drawing as unused
        // work.
        benchmark::DoNotOptimize(con::screen().cells.data());
    }
}
BENCHMARK(BM_DrawPage)->Unit(benchmark::kMicrosecond);

// A full side for the CSV tools: 256 labels, every pair linked by turns,
// and notes of 128 characters with commas and quotes to quote.
void write_full_side(const char* name) {
    // The tables stay filled on return, and BM_ImportCsv relies on that to make its CSV.
    reset_system_tables();
    random_labels(model::detail::writable_frame().input_alphas, 7);
    for (int k = 0; k < kChannels; ++k) {
        // Quotes and commas in the random labels become Q, which leaves the quoting work to the
        // notes.
        for (int m = 0; m < kLabelChars; ++m)
            if (model::detail::writable_frame().input_alphas[k][m] == '"' || model::detail::writable_frame().input_alphas[k][m] == ',') model::detail::writable_frame().input_alphas[k][m] = 'Q';
        std::string note = "Note \"" + std::to_string(k) + "\", with a comma ";
        // Pads each note to exactly kNoteChars: for k = 7 the text has 23 characters, and 105 n's
        // follow.
        note.resize(kNoteChars, 'n');
        std::memcpy(model::detail::writable_frame().input_chan_notes[k], note.data(), note.size());
    }
    for (int k = 0; k < kLinkPairs; ++k) model::detail::writable_frame().input_links[k] = k % 2;
    const std::vector<std::uint8_t> image = alpha_file_image(alpha_tables_of(0));
    platform::save_operator_file(name, image.data(), image.size());
}

// The whole tool: the alpha file read, the CSV made and written.
void BM_ExportCsv(benchmark::State& state) {
    ScratchDirectory scratch;
    write_full_side("FULL.ALF");
    // Both output streams go to /dev/null, so the time includes making the text but no terminal or
    // disk output.
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state)
        if (export_alpha_csv("FULL.ALF", sink, sink) != 0) state.SkipWithError("export failed");
    std::fclose(sink);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

// The whole tool: the CSV read and checked, the alpha file read and saved (with fsync).
void BM_ImportCsv(benchmark::State& state) {
    ScratchDirectory scratch;
    write_full_side("FULL.ALF");
    // Made from the tables write_full_side has just saved, so the CSV and FULL.ALF describe the
    // same side.
    const std::string csv = alpha_csv_text(alpha_tables_of(0));
    std::FILE* file = std::fopen("full.csv", "w");
    std::fwrite(csv.data(), 1, csv.size(), file);
    // Closing flushes the text, so the import finds the whole CSV on its first pass.
    std::fclose(file);
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state)
        if (import_alpha_csv("full.csv", "FULL.ALF", sink, sink) != 0) state.SkipWithError("import failed");
    std::fclose(sink);
    state.counters["csv_bytes"] = static_cast<double>(csv.size());
}
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond);

}  // namespace
