// The tables of the configuration image, as tests fill, copy and compare
// them, and a limit on file sizes that makes a save fail as a full disk does.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

#include "model/system_tables.h"

void set_label(Label& label, const char* text);

// Every table of the image filled with a pattern that differs from its start
// value; each note has bytes after its NUL too.
void fill_saved_tables(unsigned seed = 7);

struct SavedCopy {
    Label in[kChannels], out[kChannels];
    std::uint8_t in_links[kLinkPairs], out_links[kLinkPairs], buttons[kTemplates][kButtons],
        templates[kChannels], inhibit[kChannels][kChannels];
    Note in_notes[kChannels], out_notes[kChannels];
};
SavedCopy copy_tables();
void expect_tables_equal(const SavedCopy& c);

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int);
};
