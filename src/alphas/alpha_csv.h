// Alpha files as CSV, for the spreadsheets engineers keep channel names in:
// one row a channel with its label, its stereo link and its note. An import
// checks every row before anything is written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "alphas/alpha_files.h"
#include "model/configuration.h"
#include "model/system_tables.h"

// One side's labels, links and notes, held apart from the system tables.
struct AlphaSide : model::SideTables {
    AlphaTables tables() { return {labels, links, notes}; }
};

struct CsvError {
    int line;            // where the row starts, from 1
    std::string reason;
};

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
