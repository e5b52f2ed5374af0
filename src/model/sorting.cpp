#include "model/sorting.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "model/frame.h"
#include "model/system_tables.h"

namespace {

// Capitals of the letters a to z only, whatever the locale: the order the
// controller and other workstations are sent must not depend on it.
constexpr auto kCapitals = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return table;
}();

int capital(char c) { return kCapitals[static_cast<unsigned char>(c)]; }

void swap_label(Label& a, Label& b) {
    Label t;
    std::memcpy(t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, t, sizeof t);
}

}  // namespace

// Compares two labels as their capitals (a to z only, whatever the locale),
// byte by byte over the longer one, so a label that begins another sorts first.
static int compare_labels(const char* a, const char* b) {
    for (int k = 0; k < kLabelChars + 1; ++k) {
        int ca = capital(a[k]);
        int cb = capital(b[k]);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

bool label_begins_with(const char* label, std::string_view prefix) {
    if (prefix.size() > static_cast<std::size_t>(kLabelChars)) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (capital(label[k]) != capital(prefix[k])) return false;
    return true;
}

// The carried-entry sort. Its order among equal labels is what the
// controller and other workstations have always been sent, so it is kept
// exactly: all-equal labels come out as 1, 2, ..., n-1, 0.
void sort_labels(const Label* labels, int count, Label* sorted, std::uint8_t* order) {
    if (count <= 0) return;
    for (int k = 0; k < count; ++k) order[k] = static_cast<std::uint8_t>(k);
    std::memcpy(sorted, labels, sizeof(Label) * static_cast<std::size_t>(count));

    Label carried;
    std::memcpy(carried, sorted[0], sizeof carried);
    carried[kLabelChars] = '\0';
    std::uint8_t carried_index = order[0];
    int unsorted_end = count;
    int scan_start = 0;

    for (int pass = 0; pass < count - 1; ++pass) {
        for (int e = scan_start; e < unsorted_end; ++e) {
            if (compare_labels(sorted[e], carried) > 0) {
                swap_label(sorted[e], carried);
                std::swap(order[e], carried_index);
            }
        }
        --unsorted_end;
        scan_start = 1;
        std::swap(order[unsorted_end], carried_index);
        swap_label(sorted[unsorted_end], carried);
    }
    order[0] = carried_index;
    std::memcpy(sorted[0], carried, sizeof carried);
}

void sort_inalphas() { sort_labels(model::detail::writable_frame().input_alphas, kChannels, model::detail::writable_frame().sorted_input_alphas, model::detail::writable_frame().ialpha_sort_table); }
void sort_outalphas() { sort_labels(model::detail::writable_frame().output_alphas, kChannels, model::detail::writable_frame().sorted_output_alphas, model::detail::writable_frame().oalpha_sort_table); }
