/*
 * Gives tests a known, seeded pattern in the shared frame's tables, a byte copy of those tables,
 * and a comparison of the frame with that copy. Filling goes through the writable frame, copying
 * and comparing through the read-only one, so a test fills, copies, lets the code under test
 * change or reload the frame, then compares. FileSizeLimit is separate: while it lives, writes
 * that would grow a file past a size fail.
 */
#include "model/frame.h"
#include "support/configuration_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

// Label is an array taken by reference, so sizeof covers the whole of it. Zeroing first leaves no
// tail of a longer old label, and text beyond kLabelChars is cut off.
void set_label(Label& label, const char* text) {
    std::memset(label, 0, sizeof label);
    std::memcpy(label, text, std::min<std::size_t>(std::strlen(text), kLabelChars));
}

namespace {

// A note and, after its NUL, bytes that only a copy of all 129 bytes keeps.
void fill_note(Note& note, const char* text, std::mt19937& random) {
    std::memset(note, 0, sizeof note);
    std::snprintf(note, sizeof note, "%s", text);
    // OR with 1 keeps every filler byte nonzero, so a copy that stops at the NUL and zeroes the
    // rest shows up as different.
    for (std::size_t i = std::strlen(note) + 1; i < kNoteChars; ++i) note[i] = static_cast<char>(random() | 1);
}

}  // namespace

// The same seed gives the same pattern. Labels and notes carry their channel number, as in
// IN000003 and OUT00003 for k = 3, so rows that get swapped or shifted no longer match.
void fill_saved_tables(unsigned seed) {
    std::mt19937 random(seed);
    auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    for (int k = 0; k < kChannels; ++k) {
        char text[40];
        std::snprintf(text, sizeof text, "IN%06d", k);
        set_label(model::detail::writable_frame().input_alphas[k], text);
        std::snprintf(text, sizeof text, "OUT%05d", k);
        set_label(model::detail::writable_frame().output_alphas[k], text);
        std::snprintf(text, sizeof text, "note for input %d", k);
        fill_note(model::detail::writable_frame().input_chan_notes[k], text, random);
        std::snprintf(text, sizeof text, "output %d says hello", k);
        fill_note(model::detail::writable_frame().output_chan_notes[k], text, random);
        // The remainder keeps the value a valid template index, below kTemplates.
        model::detail::writable_frame().output_button_templates[k] = byte() % kTemplates;
        for (int i = 0; i < kChannels; ++i) model::detail::writable_frame().inhibits[k][i] = byte() & 1;
    }
    for (int k = 0; k < kLinkPairs; ++k) {
        model::detail::writable_frame().input_links[k] = byte() & 1;
        model::detail::writable_frame().output_links[k] = byte() & 1;
    }
    for (auto& table : model::detail::writable_frame().button_tables)
        for (auto& b : table) b = byte();
}

// The copy starts uninitialised, so a table added to SavedCopy needs a line here, and also in the
// fill and the comparison.
SavedCopy copy_tables() {
    SavedCopy c;
    std::memcpy(c.in, model::frame().input_alphas, sizeof c.in);
    std::memcpy(c.out, model::frame().output_alphas, sizeof c.out);
    std::memcpy(c.in_links, model::frame().input_links, sizeof c.in_links);
    std::memcpy(c.out_links, model::frame().output_links, sizeof c.out_links);
    std::memcpy(c.buttons, model::frame().button_tables, sizeof c.buttons);
    std::memcpy(c.templates, model::frame().output_button_templates, sizeof c.templates);
    std::memcpy(c.inhibit, model::frame().inhibits, sizeof c.inhibit);
    std::memcpy(c.in_notes, model::frame().input_chan_notes, sizeof c.in_notes);
    std::memcpy(c.out_notes, model::frame().output_chan_notes, sizeof c.out_notes);
    return c;
}

// EXPECT rather than ASSERT lets the remaining tables be compared after a mismatch, and the text
// names the table that differs.
void expect_tables_equal(const SavedCopy& c) {
    EXPECT_EQ(std::memcmp(c.in, model::frame().input_alphas, sizeof c.in), 0) << "input labels";
    EXPECT_EQ(std::memcmp(c.out, model::frame().output_alphas, sizeof c.out), 0) << "output labels";
    EXPECT_EQ(std::memcmp(c.in_links, model::frame().input_links, sizeof c.in_links), 0) << "input links";
    EXPECT_EQ(std::memcmp(c.out_links, model::frame().output_links, sizeof c.out_links), 0) << "output links";
    EXPECT_EQ(std::memcmp(c.buttons, model::frame().button_tables, sizeof c.buttons), 0) << "button tables";
    EXPECT_EQ(std::memcmp(c.templates, model::frame().output_button_templates, sizeof c.templates), 0) << "templates";
    EXPECT_EQ(std::memcmp(c.inhibit, model::frame().inhibits, sizeof c.inhibit), 0) << "inhibits";
    EXPECT_EQ(std::memcmp(c.in_notes, model::frame().input_chan_notes, sizeof c.in_notes), 0) << "input notes";
    EXPECT_EQ(std::memcmp(c.out_notes, model::frame().output_chan_notes, sizeof c.out_notes), 0) << "output notes";
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which the
    // caller can handle.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    // Only the soft limit moves. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // The handler comes back after the limit, so the signal is still ignored for as long as the
    // low limit holds.
    std::signal(SIGXFSZ, previous_handler_);
}
