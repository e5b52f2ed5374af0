#include "alphas/alpha_report.h"

#include <cstdio>
#include <string>

#include "alphas/alpha_files.h"
#include "alphas/alphas_internal.h"
#include "model/system_tables.h"
#include "platform/printer.h"
#include "ui/screen_kit.h"

namespace {

constexpr const char* kLineEnd = "\n\r";

// Exactly 8 characters; a byte that is not printable (a control byte from
// the controller, a typed Ctrl key) prints as a blank.
std::string printable_label(const Label& label) {
    std::string text(kLabelChars, ' ');
    for (int k = 0; k < kLabelChars; ++k) {
        const unsigned char c = static_cast<unsigned char>(label[k]);
        if (c >= 0x20 && c <= 0x7E) text[k] = static_cast<char>(c);
    }
    return text;
}

// Any non-zero link byte is linked, as on the screen and the wire.
const char* link_mark(const std::uint8_t* links, int first_channel) {
    return links[first_channel / 2] != 0 ? "  <-->  " : "        ";
}

void append_entry(std::string& report, const char* format, int channel, const Label* labels) {
    char entry[32];
    std::snprintf(entry, sizeof entry, format, channel + 1, printable_label(labels[channel]).c_str());
    report += entry;
}

}  // namespace

std::string alpha_report_text(int inout) {
    const AlphaTablesView side = alpha_tables_of(inout);
    std::string report;
    report += "\n\r\n\r";
    report += std::string(15, ' ') + "T A M R I N" + kLineEnd;
    report += std::string(26, ' ') + "Tamrin Systems Incorporated" + kLineEnd;
    report += std::string(31, ' ') + "Tel. (555) 555-0147";
    report += "\n\r\n\r";
    report += inout == 0 ? "                 User Report:  System Input Alpha Labels"
                         : "                 User Report:  System Output Alpha Labels";
    report += "\n\r\n\r";
    report += "\n\r\n\r";
    for (int i = 0; i < kChannels; i += 4) {
        append_entry(report, " [%03d] %s", i, side.labels);
        report += link_mark(side.links, i);
        append_entry(report, "[%03d] %s", i + 1, side.labels);
        report += "  |  ";
        append_entry(report, " [%03d] %s", i + 2, side.labels);
        report += link_mark(side.links, i + 2);
        append_entry(report, "[%03d] %s", i + 3, side.labels);
        report += kLineEnd;
    }
    return report;
}

void print_alphas(int inout) {
    const platform::PrintResult result = platform::print_text(alpha_report_text(inout));
    if (result) return;
    // The box's line holds 32 characters: why, as far as it fits.
    const std::string why = (" " + result.reason).substr(0, 32);
    put_message_box(43, 17, " PRINTER ERROR", why.c_str());
}
