// Alpha files as CSV, for the spreadsheets engineers keep channel names in:
// one row a channel with its label, its stereo link and its note. An import
// checks every row before anything is written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "alphas/alpha_files.h"
#include "kit/system_tables.h"

// One side's labels, links and notes, held apart from the system tables.
struct AlphaSide {
    Label labels[kChannels];
    std::uint8_t links[kLinkPairs];
    Note notes[kChannels];
    AlphaTables tables() { return {labels, links, notes}; }
};

// The header, then channels 1 to 256: the label without its trailing blanks,
// linked 1 on both channels of a linked pair, the note. Fields holding a
// comma, a quote or a line break are quoted (RFC 4180); bytes outside
// printable ASCII are written as the UTF-8 of the glyphs the screen shows.
// A label or note a spreadsheet would take as a formula (beginning with
// "=", "+", "-", "@", a tab or a carriage return) is written behind an
// apostrophe, which the import takes away again.
std::string alpha_csv_text(const AlphaTables& side);

struct CsvError {
    int line;            // where the row starts, from 1
    std::string reason;
};

// Checks every row of a CSV in the form alpha_csv_text writes (the header
// is required, its columns in any order, linked and note optional, any
// subset of the channels) and, when every row is good, stores the rows into
// side. The errors come in line order; with any, side is left untouched.
// `rows` is set to the number of channel rows taken.
std::vector<CsvError> read_alpha_csv(std::string_view csv, const AlphaTables& side, int* rows = nullptr);

// The largest CSV an import reads: the 256 rows it can hold, every note at
// its longest, take about 120 KB; a larger file is refused unread.
constexpr std::size_t kMaxCsvBytes = 1024 * 1024;

// The command-line tools. Each returns the exit status: 0 done, 1 the CSV
// is invalid (nothing written), 2 a file could not be read or written.
// Messages go to err; the export's CSV to out.
int export_alpha_csv(const std::string& alpha_file, std::FILE* out, std::FILE* err);
// A new alpha file starts from the default labels of the side it is for.
enum class AlphaFileSide { input, output };
int import_alpha_csv(const std::string& csv_file, const std::string& alpha_file, std::FILE* out, std::FILE* err,
                     AlphaFileSide new_file_side = AlphaFileSide::input);
