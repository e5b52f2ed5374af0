// What the salvo list and editor tests share: a SALVO.DAT of numbered
// records, the list screen run on the test backend, and the window read back.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "serial/wire.h"
#include "support/test_support.h"

struct SalvoRec {
    int number;  // stored, from 0
    std::string label = "LABEL   ";
    int key = 0, input = 0, output = 0, relay = 0, control = 0;
};

inline std::vector<unsigned char> salvo_bytes(const std::vector<SalvoRec>& records) {
    std::vector<unsigned char> out;
    for (const SalvoRec& r : records) {
        out.push_back(static_cast<unsigned char>(r.number));
        std::string label = r.label;
        label.resize(8, ' ');
        out.insert(out.end(), label.begin(), label.end());
        for (int v : {r.key, r.input, r.output, r.relay, r.control}) out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

// Record k of a list of `count`: labelled "REC0001 " and on, four to a salvo.
inline std::string record_label(int k) {
    char text[16];
    std::snprintf(text, sizeof text, "REC%04d ", k);
    return text;
}

inline std::vector<SalvoRec> numbered_salvo_records(int count) {
    std::vector<SalvoRec> records;
    for (int k = 1; k <= count; ++k) records.push_back({(k - 1) / 4, record_label(k), k % 7, k % 256, (k + 1) % 256, 0, 0x01});
    return records;
}

class SalvoScreen : public TerminalTest {
protected:
    SalvoScreen() {
        model::detail::writable_link().connected = 1;  // the link is up: takes, fires and sends go out
        sent_bytes().clear();
        set_byte_sink([](std::uint8_t b) { sent_bytes().push_back(b); });
    }
    ~SalvoScreen() override { set_byte_sink(nullptr); }

    static std::vector<std::uint8_t>& sent_bytes() {
        static std::vector<std::uint8_t> bytes;
        return bytes;
    }

    void write_salvo_file(const std::vector<SalvoRec>& records) { write_file_bytes("SALVO.DAT", salvo_bytes(records)); }
    std::vector<unsigned char> salvo_file() { return read_file_bytes("SALVO.DAT"); }

    int run_list() {
        return term.run([] { edit_salvos(); });
    }

    // The record number (from its "REC" label) on each window row, 0 where the row is empty.
    static std::vector<int> window() {
        std::vector<int> shown;
        for (int row = 6; row <= 21; ++row) {
            const std::string label = platform::screen_text(10, row, 8);
            shown.push_back(label.rfind("REC", 0) == 0 ? std::stoi(label.substr(3, 4)) : 0);
        }
        return shown;
    }
    static int first_shown() { return window()[0]; }
    // The window row (1 to 16) drawn highlighted, or 0.
    static int highlighted_row() {
        for (int row = 6; row <= 21; ++row)
            if (platform::bg_at(4, row) == 7) return row - 5;
        return 0;
    }
    static int highlighted_record() {
        const int row = highlighted_row();
        return row ? window()[row - 1] : 0;
    }
    // True while the editor's key legend is up.
    static bool editor_up() { return platform::screen_text(34, 24, 3) == "F10"; }
};
