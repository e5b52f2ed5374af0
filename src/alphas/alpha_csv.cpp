/*
 * Turns one side's labels, links and notes into CSV text and back, and runs the export and import
 * tools built on that. Export trims the padding, converts code page 437 to UTF-8, guards
 * formula-like cells and quotes where needed; the import undoes these steps in reverse order. An
 * import goes through stages: split the text into records, match the header to columns, check the
 * rows one by one, compare the two rows of a stereo pair, then store. The tables are touched only
 * when no stage reported an error, and the tools work on an AlphaSide of their own until the file
 * is saved.
 */
#include "alphas/alpha_csv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

#include "alphas/alphas_internal.h"
#include "model/label_records.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace {

constexpr std::string_view kHeader = "channel,label,linked,note";
constexpr std::string_view kLineEnd = "\r\n";

// ---- Characters --------------------------------------------------------------

bool printable_ascii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The next character of UTF-8 text, or nullopt for a malformed one; pos moves past it.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& pos) {
    // The first byte is read without a bounds check, so the caller must make sure that pos is
    // inside the text, as the loop in note_bytes does.
    const unsigned char first = static_cast<unsigned char>(text[pos++]);
    if (first < 0x80) return first;
    // How many continuation bytes must follow: 0xC3 asks for 1, 0xE2 for 2, 0xF0 for 3. Bytes 0x80
    // to 0xC1 cannot start a character and give -1. From 0xF5 up this chain answers 2, which is
    // why the next line refuses those by their value.
    int more = first >= 0xF0 && first <= 0xF4 ? 3 : first >= 0xE0 ? 2 : first >= 0xC2 ? 1 : -1;
    if (first >= 0xF5 || more < 0) return std::nullopt;
    // The shift leaves the payload bits of the lead byte: mask 0x1F for one more byte, 0x0F for
    // two, 0x07 for three. For 0xC3 0xA9 that is 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t c = first & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        // Text that stops in the middle of a character ends here too, before the missing byte is
        // read.
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    // The smallest value that needs each length, indexed by the continuation count. 0xE0 0x80 0x80
    // decodes to 0, below 0x800, and is refused as overlong; surrogate halves and values past
    // 0x10FFFF are refused with it.
    constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kShortest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

// Bytes as the screen shows them; line breaks kept where a note may hold them.
std::string as_utf8(std::string_view bytes, bool keep_line_breaks) { return platform::cp437_to_utf8(bytes, keep_line_breaks); }

// Quotes a field only if it holds a comma, a quote or a line break, the characters parse_records
// would otherwise act on. The text a"b becomes "a""b".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += "\"\"";
        else quoted.push_back(c);
    }
    return quoted + "\"";
}

// A spreadsheet evaluates a cell that begins with one of these ("=1+1",
// "@foo", "=HYPERLINK(...)"), and labels come from the frame as well as from
// people. Such a cell is written behind an apostrophe, which spreadsheets
// take as "text" and do not show; the import takes exactly that apostrophe
// away again. A cell that already begins with apostrophes before such a
// character gets one more, so every text comes back as it went out.
bool formula_start(std::string_view text) {
    // Leading apostrophes are looked through, so '=1 counts as a formula start as much as =1 does.
    // Empty text and text of nothing but apostrophes do not count.
    const std::size_t first = text.find_first_not_of('\'');
    return first != std::string_view::npos && std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos;
}

// =A goes out as '=A, and '=A as ''=A. 'TIS is left alone, because the first character after its
// apostrophe starts no formula.
std::string guarded(std::string text) { return formula_start(text) ? "'" + text : text; }

// Takes off one apostrophe, and only where guarded could have put it: ''=A comes back as '=A,
// while 'TIS keeps its own.
std::string unguarded(const std::string& text) {
    return !text.empty() && text.front() == '\'' && formula_start(text) ? text.substr(1) : text;
}

// ---- Records -------------------------------------------------------------------

struct Record {
    // The line the record starts on, from 1. It can't be worked out from the record's index, since
    // empty lines are skipped and a quoted field may span several lines.
    int line = 0;
    std::vector<std::string> fields;
};

// When error is set, records holds just what came before it; read_alpha_csv then drops the records
// and returns the error alone.
struct Parsed {
    std::vector<Record> records;
    std::optional<CsvError> error;
};

// RFC 4180 records: fields split by commas, records by CRLF or LF, quoted
// fields with their quotes doubled. Lines with nothing on them are skipped.
Parsed parse_records(std::string_view csv) {
    Parsed parsed;
    // Left in place, the mark would become part of the first column name and the header would not
    // be recognised.
    if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);  // a spreadsheet's byte-order mark
    std::size_t pos = 0;
    int line = 1;
    // The end of the text counts as a record end, so the last line needs no line break. A CR
    // without an LF after it does not count and stays in the field as a character.
    auto at_record_end = [&] { return pos >= csv.size() || csv[pos] == '\n' || csv.substr(pos, 2) == "\r\n"; };
    // To be called only where at_record_end holds: it then takes one LF or one CR LF, and line
    // moves on by one either way.
    auto skip_record_end = [&] {
        if (pos < csv.size() && csv[pos] == '\r') ++pos;
        if (pos < csv.size() && csv[pos] == '\n') ++pos;
        ++line;
    };
    while (pos < csv.size()) {
        if (at_record_end()) {  // an empty line
            skip_record_end();
            continue;
        }
        Record record{line, {}};
        for (;;) {
            std::string field;
            if (pos < csv.size() && csv[pos] == '"') {
                // Kept because line runs on inside the field: a quote that is never closed
                // swallows the rest of the text, and the useful place to report is where it was
                // opened.
                const int opened = line;
                ++pos;
                for (;;) {
                    if (pos >= csv.size()) {
                        parsed.error = CsvError{opened, "a quoted field is not closed"};
                        return parsed;
                    }
                    const char c = csv[pos++];
                    if (c == '"') {
                        // A doubled quote stands for one quote in the text; a single one closes
                        // the field.
                        if (pos < csv.size() && csv[pos] == '"') {
                            field.push_back('"');
                            ++pos;
                            continue;
                        }
                        break;
                    }
                    // Only the LF is counted, so a CR LF inside quotes is one line. Both
                    // characters stay in the field, which is how a note keeps its line breaks.
                    if (c == '\n') ++line;
                    field.push_back(c);
                }
                // After the closing quote there may be a comma or the end of the record, nothing
                // else, not even a blank. at_record_end is asked first, so csv[pos] is not read
                // past the end.
                if (!at_record_end() && csv[pos] != ',') {
                    parsed.error = CsvError{line, "text after the closing quote of a field"};
                    return parsed;
                }
            } else {
                while (!at_record_end() && csv[pos] != ',') {
                    if (csv[pos] == '"') {
                        parsed.error = CsvError{line, "a quote inside a field that is not quoted"};
                        return parsed;
                    }
                    field.push_back(csv[pos++]);
                }
            }
            record.fields.push_back(std::move(field));
            if (at_record_end()) break;
            // The loop goes round again even if the record ends right after this comma, so
            // "1,KICK," has three fields, the last one empty.
            ++pos;  // the comma
        }
        parsed.records.push_back(std::move(record));
        if (pos < csv.size()) skip_record_end();
    }
    return parsed;
}

// ---- Rows ------------------------------------------------------------------------

enum Column { kChannel, kLabel, kLinked, kNote, kColumns };
// In the order of Column: read_alpha_csv uses the position found here as the Column value, so the
// two lists must change together.
constexpr std::array<std::string_view, kColumns> kColumnNames = {"channel", "label", "linked", "note"};

// For header names, so that " Label " matches "label". Blanks at the ends go and ASCII capitals
// are lowered; other characters stay as they are.
std::string lower_trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A row that passed its own checks, waiting for the pair check. Nothing of it reaches the tables
// before all rows are through.
struct Row {
    int line;
    int channel;  // 0-based
    std::string label;  // padded to 8
    int linked;         // -1 when the CSV has no linked column
    std::optional<std::string> note;  // CP437 bytes, when the CSV has a note column
};

// Gives the 0-based channel, or nullopt with reason filled in; reason is left as it was on
// success. "007" is channel 7 and gives 6, while " 7" is refused for its blank.
std::optional<int> channel_number(const std::string& text, std::string& reason) {
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // std::all_of is true for empty text, hence the test of its own. Six digits give at most
    // 999999, so std::stoi below cannot overflow and throw.
    if (text.empty() || text.size() > 6 || !digits) {
        reason = "channel \"" + as_utf8(text, false) + "\" is not a number";
        return std::nullopt;
    }
    const int n = std::stoi(text);
    if (n < 1 || n > kChannels) {
        reason = "channel " + std::to_string(n) + " is not between 1 and 256";
        return std::nullopt;
    }
    return n - 1;
}

bool check_label(const std::string& text, std::string& reason) {
    // This comes before the length check so that bytes and characters are the same thing there: a
    // label with an accented letter is refused here and not counted one too long.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return printable_ascii(static_cast<unsigned char>(c)); })) {
        reason = "the label may hold only printable ASCII characters";
        return false;
    }
    if (text.size() > static_cast<std::size_t>(kLabelChars)) {
        reason = "the label has " + std::to_string(text.size()) + " characters, at most 8";
        return false;
    }
    return true;
}

// The note as the screen's bytes: printable ASCII, line breaks, and the
// characters of code page 437 beyond ASCII.
std::optional<std::string> note_bytes(const std::string& text, std::string& reason) {
    // One byte is stored per character, so the limit below is measured in screen characters: an
    // accented letter that takes two bytes in UTF-8 counts once.
    std::string bytes;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::optional<char32_t> c = next_utf8(text, pos);
        if (!c) {
            reason = "the note is not valid UTF-8";
            return std::nullopt;
        }
        int byte = platform::unicode_to_cp437(*c);
        // Line breaks go through as themselves, whatever the code page conversion answers for
        // them. A CR LF uses up two of the 128 characters.
        if (*c == '\r' || *c == '\n') byte = static_cast<int>(*c);
        if (byte < 0) {
            reason = "the note holds a character that is not printable";
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    if (bytes.size() > static_cast<std::size_t>(kNoteChars)) {
        reason = "the note has " + std::to_string(bytes.size()) + " characters, at most 128";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::string alpha_csv_text(const AlphaTablesView& side) {
    std::string csv(kHeader);
    csv += kLineEnd;
    for (int k = 0; k < kChannels; ++k) {
        // The label is taken by its fixed length, without relying on a terminator. The padding
        // dropped here is put back by the import, which fills up to 8 again.
        std::string_view label(side.labels[k], kLabelChars);
        while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.remove_suffix(1);
        // strnlen stops at kNoteChars, so a note that fills its whole length needs no terminating
        // zero.
        const std::string_view note(side.notes[k], strnlen(side.notes[k], kNoteChars));
        csv += std::to_string(k + 1);
        // Guarding comes before quoting, so the apostrophe lands inside the quotes. parse_records
        // removes the quotes first and unguarded the apostrophe after.
        csv += ',' + csv_field(guarded(as_utf8(label, false)));
        // Channels 1 and 2 are k = 0 and 1 and both read links[0]. The two rows of a pair
        // therefore agree, as the import demands.
        csv += side.links[k / 2] != 0 ? ",1," : ",0,";
        csv += csv_field(guarded(as_utf8(note, true)));
        csv += kLineEnd;
    }
    return csv;
}

// All or nothing: an empty result means that the rows were stored, any error that side is
// unchanged. rows_taken may be null; it is 0 unless the import succeeds.
std::vector<CsvError> read_alpha_csv(std::string_view csv, const AlphaTables& side, int* rows_taken) {
    if (rows_taken) *rows_taken = 0;
    Parsed parsed = parse_records(csv);
    // After a quoting error the record boundaries can't be relied on, so this error is reported
    // alone.
    if (parsed.error) return {*parsed.error};
    const std::string no_header = "no header line: the first line must name the columns, as " + std::string(kHeader);
    if (parsed.records.empty()) return {{1, no_header}};

    // The header: which field holds which column.
    const Record& header = parsed.records.front();
    // The field position of each column, -1 for one the header does not name. "label,channel"
    // gives index[kChannel] = 1 and index[kLabel] = 0, with linked and note at -1.
    std::array<int, kColumns> index;
    index.fill(-1);
    for (std::size_t f = 0; f < header.fields.size(); ++f) {
        const std::string name = lower_trimmed(header.fields[f]);
        auto known = std::find(kColumnNames.begin(), kColumnNames.end(), name);
        if (known == kColumnNames.end()) {
            // An unknown first name is taken as a missing header: a file that starts with "1,KICK"
            // is told to add one, not that "1" is an unknown column.
            if (f == 0) return {{header.line, no_header}};
            return {{header.line, "unknown column \"" + as_utf8(header.fields[f], false) + "\""}};
        }
        int& slot = index[known - kColumnNames.begin()];
        if (slot >= 0) return {{header.line, "column \"" + name + "\" is named twice"}};
        slot = static_cast<int>(f);
    }
    // linked and note may be left out, and what side holds for them then stays.
    for (Column required : {kChannel, kLabel})
        if (index[required] < 0)
            return {{header.line, "the header names no \"" + std::string(kColumnNames[required]) + "\" column"}};

    std::vector<CsvError> errors;
    std::vector<Row> rows;
    // 0 can mean none because lines are counted from 1.
    std::array<int, kChannels> line_of{};  // where each channel's row is, 0 for none
    for (std::size_t r = 1; r < parsed.records.size(); ++r) {
        const Record& record = parsed.records[r];
        std::vector<std::string> reasons;
        // This must come before any field is picked by index, since those positions were taken
        // from the header and a shorter row would not have them.
        if (record.fields.size() != header.fields.size()) {
            errors.push_back({record.line, std::to_string(record.fields.size()) + " fields where the header has " +
                                               std::to_string(header.fields.size())});
            continue;
        }
        Row row{record.line, -1, {}, -1, std::nullopt};
        std::string reason;
        if (std::optional<int> channel = channel_number(record.fields[index[kChannel]], reason)) {
            row.channel = *channel;
            // line_of keeps the first row, so a third row for the same channel also points there.
            // The entry is made even if that first row fails a later check.
            if (line_of[row.channel] != 0)
                reasons.push_back("channel " + std::to_string(row.channel + 1) + " is given again (first on line " +
                                  std::to_string(line_of[row.channel]) + ")");
            else
                line_of[row.channel] = record.line;
        } else {
            reasons.push_back(reason);
        }
        const std::string label = unguarded(record.fields[index[kLabel]]);
        // "KICK" gets four blanks. check_label has limited the size to 8, so the subtraction can't
        // wrap round.
        if (check_label(label, reason)) row.label = label + std::string(kLabelChars - label.size(), ' ');
        else reasons.push_back(reason);
        if (index[kLinked] >= 0) {
            const std::string& linked = record.fields[index[kLinked]];
            if (linked == "0" || linked == "1") row.linked = linked[0] - '0';
            else reasons.push_back("linked is \"" + as_utf8(linked, false) + "\", not 0 or 1");
        }
        if (index[kNote] >= 0) {
            // An empty field gives an empty note, which clears the stored one. Without a note
            // column row.note stays nullopt and the stored note is kept.
            row.note = note_bytes(unguarded(record.fields[index[kNote]]), reason);
            if (!row.note) reasons.push_back(reason);
        }
        if (!reasons.empty()) {
            std::string all = reasons.front();
            for (std::size_t k = 1; k < reasons.size(); ++k) all += "; " + reasons[k];
            errors.push_back({record.line, all});
            continue;
        }
        rows.push_back(std::move(row));
    }

    // The two channels of a stereo pair share one link.
    std::map<int, const Row*> pair_rows;
    // pair_rows points into rows, so rows must not grow or move from here on.
    for (const Row& row : rows) {
        if (row.linked < 0) continue;
        // The first row of a pair is inserted; the second finds it and is compared with it.
        // Indexes 4 and 5 both have key 2, reported as channels 5 and 6.
        auto [other, first] = pair_rows.emplace(row.channel / 2, &row);
        if (first || other->second->linked == row.linked) continue;
        errors.push_back({row.line, "channels " + std::to_string(row.channel / 2 * 2 + 1) + " and " +
                                        std::to_string(row.channel / 2 * 2 + 2) + " are a stereo pair, but line " +
                                        std::to_string(other->second->line) + " has linked " +
                                        std::to_string(other->second->linked) + " and this line " +
                                        std::to_string(row.linked)});
    }
    // The pair errors were added after the row errors; sorting puts the messages in the order of
    // the file.
    std::stable_sort(errors.begin(), errors.end(),
                     [](const CsvError& a, const CsvError& b) { return a.line < b.line; });
    if (!errors.empty()) return errors;

    for (const Row& row : rows) {
        std::memcpy(side.labels[row.channel], row.label.data(), kLabelChars);
        side.labels[row.channel][kLabelChars] = '\0';
        // The link belongs to the pair, so a row for just one of its channels sets it for both.
        if (row.linked >= 0) side.links[row.channel / 2] = static_cast<std::uint8_t>(row.linked);
        if (row.note) {
            // The whole note is cleared first, so a shorter one leaves nothing of the longer one
            // behind it.
            std::memset(side.notes[row.channel], 0, sizeof(Note));
            std::memcpy(side.notes[row.channel], row.note->data(), row.note->size());
        }
    }
    if (rows_taken) *rows_taken = static_cast<int>(rows.size());
    return {};
}

// ---- The command-line tools --------------------------------------------------------

namespace {

// Why a file named on the command line gave nothing, after its name.
const char* read_failure_text(platform::ReadFailure failure) {
    // Failures without a text of their own give "", and the caller's message then ends with the
    // file name.
    switch (failure) {
        case platform::ReadFailure::missing: return ": there is no such file";
        case platform::ReadFailure::not_regular: return ": it is not a regular file";
        default: return "";
    }
}

// An alpha file named on the command line; false, with the message, when it cannot be read as one.
bool load_alpha_file(const std::string& name, AlphaSide& side, std::FILE* err) {
    platform::FileBytes bytes = platform::read_file(name, kAlphaFileBytes, platform::Beyond::take_first);
    if (!bytes) {
        std::fprintf(err, "tmrterm: cannot read the alpha file %s%s\n", name.c_str(), read_failure_text(bytes.failure));
        return false;
    }
    // tables() refers to the arrays of side itself, so the labels, links and notes read here land
    // in the caller's AlphaSide.
    if (!read_alpha_file_image(bytes.bytes, side.tables())) {
        std::fprintf(err, "tmrterm: %s is not an alpha file: %zu bytes, an alpha file has %zu\n", name.c_str(),
                     bytes.bytes.size(), kAlphaFileBytes);
        return false;
    }
    return true;
}

// A new alpha file starts from the default labels of its side, without
// links or notes: the default label file holds the inputs, then the outputs.
bool default_side(AlphaSide& side, AlphaFileSide which, std::FILE* err) {
    // This is what leaves a new file without links and notes, as only labels are read below.
    std::memset(&side, 0, sizeof side);
    std::optional<std::string> path = platform::find_data_file("dfltalph.inf");
    platform::FileBytes bytes;
    if (path) bytes = platform::read_file(*path, kAlphaFileLabelBytes * 2, platform::Beyond::take_first);
    if (!path || !bytes) {
        std::fprintf(err, "tmrterm: cannot read the default labels, dfltalph.inf\n");
        return false;
    }
    const std::uint8_t* cursor = bytes.bytes.data();
    const std::uint8_t* end = cursor + bytes.bytes.size();
    // Skips the 256 * 8 = 2048 bytes of the input labels. The min keeps cursor from passing end
    // when the file is shorter than that.
    if (which == AlphaFileSide::output) cursor += std::min<std::size_t>(bytes.bytes.size(), kChannels * kLabelChars);
    for (Label& label : side.labels) read_label_record(cursor, end, label);
    return true;
}

}  // namespace

int export_alpha_csv(const std::string& alpha_file, std::FILE* out, std::FILE* err) {
    AlphaSide side{};
    if (!load_alpha_file(alpha_file, side, err)) return 2;
    const std::string csv = alpha_csv_text(side.tables());
    // The flush is part of the check: a full disk may show only when the buffered bytes are really
    // written.
    if (std::fwrite(csv.data(), 1, csv.size(), out) != csv.size() || std::fflush(out) != 0) {
        std::fprintf(err, "tmrterm: the CSV could not be written\n");
        return 2;
    }
    // This goes to err because out carries the CSV itself.
    std::fprintf(err, "%d channels of %s written as CSV\n", kChannels, alpha_file.c_str());
    return 0;
}

int import_alpha_csv(const std::string& csv_file, const std::string& alpha_file, std::FILE* out, std::FILE* err,
                     AlphaFileSide new_file_side) {
    const platform::FileBytes csv = platform::read_file(csv_file, kMaxCsvBytes, platform::Beyond::refuse);
    // Handled before the general failure below, so that the message can name the limit.
    if (csv.failure == platform::ReadFailure::too_large) {
        std::fprintf(err, "tmrterm: the CSV file %s is larger than %zu bytes, more than 256 channels can fill\n",
                     csv_file.c_str(), kMaxCsvBytes);
        return 2;
    }
    if (!csv) {
        std::fprintf(err, "tmrterm: cannot read the CSV file %s%s\n", csv_file.c_str(), read_failure_text(csv.failure));
        return 2;
    }
    AlphaSide side{};
    const bool exists = platform::file_exists(alpha_file);
    // An alpha file that exists but can't be read ends the import; it is not replaced by one made
    // from the defaults.
    if (exists ? !load_alpha_file(alpha_file, side, err) : !default_side(side, new_file_side, err)) return 2;

    int rows = 0;
    // A view of csv.bytes, not a copy, so csv has to stay alive while the text is read.
    const std::string_view text(reinterpret_cast<const char*>(csv.bytes.data()), csv.bytes.size());
    const std::vector<CsvError> errors = read_alpha_csv(text, side.tables(), &rows);
    for (const CsvError& e : errors) std::fprintf(err, "%s:%d: %s\n", csv_file.c_str(), e.line, e.reason.c_str());
    if (!errors.empty()) {
        std::fprintf(err, "tmrterm: %s was not written\n", alpha_file.c_str());
        return 1;
    }

    const std::vector<std::uint8_t> image = alpha_file_image(side.tables());
    if (!platform::save_file_atomically(alpha_file, image.data(), image.size())) {
        std::fprintf(err, "tmrterm: cannot write the alpha file %s\n", alpha_file.c_str());
        return 2;
    }
    // Three rows report 253 channels kept. The subtraction holds because a channel given twice has
    // been refused.
    std::fprintf(out, "%d %s written to %s, %d kept as %s\n", rows, rows == 1 ? "channel" : "channels",
                 alpha_file.c_str(), kChannels - rows, exists ? "they were" : "the default labels");
    return 0;
}
