// Any bytes as a CSV of labels: the reader must never crash, never change
// the side when it reports a fault (so the import writes no file), and what
// it takes must come back the same through an export and a second import.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "alphas/alpha_csv.h"
#include "alphas/alpha_files.h"
#include "alphas/alphas_internal.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A side as an alpha file written by the editor or an import holds it.
void blank_side(AlphaSide& side) {
    std::memset(&side, 0, sizeof side);
    for (Label& label : side.labels) std::memset(label, ' ', kLabelChars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AlphaSide side, again;
    blank_side(side);
    const std::vector<std::uint8_t> before = alpha_file_image(side.tables());
    const std::string_view csv(reinterpret_cast<const char*>(data), size);

    int rows = -1;
    const std::vector<CsvError> errors = read_alpha_csv(csv, side.tables(), &rows);
    if (!errors.empty()) {
        check(rows == 0);
        check(alpha_file_image(side.tables()) == before);
        for (const CsvError& e : errors) check(e.line >= 1 && !e.reason.empty());
        return 0;
    }
    check(rows >= 0 && rows <= kChannels);
    const std::vector<std::uint8_t> taken = alpha_file_image(side.tables());
    blank_side(again);
    check(read_alpha_csv(alpha_csv_text(side.tables()), again.tables(), &rows).empty());
    check(rows == kChannels);
    check(alpha_file_image(again.tables()) == taken);
    return 0;
}
