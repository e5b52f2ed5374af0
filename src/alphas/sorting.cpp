#include "alphas/sorting.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "kit/system_tables.h"

namespace {

// Capitals of the letters a to z only, whatever the locale: the order the
// controller and other workstations are sent must not depend on it.
int capital(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
}

// Case-insensitive, byte by byte over the longer label: a prefix sorts first.
int compare_labels(const char* a, const char* b) {
    for (int k = 0; k < kLabelChars + 1; ++k) {
        int ca = capital(a[k]);
        int cb = capital(b[k]);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

void swap_label(Label& a, Label& b) {
    Label t;
    std::memcpy(t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, t, sizeof t);
}

// The carried-entry sort. Its order among equal labels is what the
// controller and other workstations have always been sent, so it is kept
// exactly: all-equal labels come out as 1, 2, ..., 255, 0.
void sort_side(const Label (&labels)[kChannels], Label (&sorted)[kChannels],
               std::uint8_t (&sort_table)[kChannels + 1]) {
    for (int k = 0; k < kChannels; ++k) sort_table[k] = static_cast<std::uint8_t>(k);
    std::memcpy(sorted, labels, sizeof sorted);

    Label carried;
    std::memcpy(carried, sorted[0], sizeof carried);
    carried[kLabelChars] = '\0';
    std::uint8_t carried_index = sort_table[0];
    int unsorted_end = kChannels;
    int scan_start = 0;

    for (int pass = 0; pass < kChannels - 1; ++pass) {
        for (int e = scan_start; e < unsorted_end; ++e) {
            if (compare_labels(sorted[e], carried) > 0) {
                swap_label(sorted[e], carried);
                std::swap(sort_table[e], carried_index);
            }
        }
        --unsorted_end;
        scan_start = 1;
        std::swap(sort_table[unsorted_end], carried_index);
        swap_label(sorted[unsorted_end], carried);
    }
    sort_table[0] = carried_index;
    std::memcpy(sorted[0], carried, sizeof carried);
}

}  // namespace

void sort_inalphas() { sort_side(input_alphas, sorted_input_alphas, ialpha_sort_table); }
void sort_outalphas() { sort_side(output_alphas, sorted_output_alphas, oalpha_sort_table); }
