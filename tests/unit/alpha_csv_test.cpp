// Alpha files as CSV: export, the checks of an import, and the round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "alphas/alpha_csv.h"
#include "alphas/alpha_files.h"
#include "alphas/alphas_internal.h"
#include "app/options.h"
#include "model/system_tables.h"
#include "support/test_support.h"

namespace {

// What a tool wrote to a stream.
class Captured {
public:
    // The stream grows its own buffer and reports it through data_ and size_, so a tool that wants
    // a FILE can write to memory.
    Captured() : file_(::open_memstream(&data_, &size_)) {}
    ~Captured() {
        // Closing comes first: it flushes and may still move the buffer, so data_ is final only
        // afterwards and can then be freed.
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        // The flush brings data_ and size_ up to date. The text holds everything written since
        // construction, so a second tool run needs a fresh Captured if its output is to be looked
        // at alone.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    // Declared after data_ and size_, since members are initialised in this order and their null
    // and 0 would otherwise overwrite what the stream had stored.
    std::FILE* file_;
};

// Pads with blanks to 8 characters and cuts longer text, then ends the string: "CH 1" becomes "CH
// 1" and four blanks. The padding matters where whole files are compared.
void set_label(Label& label, const std::string& text) {
    std::memset(label, ' ', kLabelChars);
    std::memcpy(label, text.data(), std::min<std::size_t>(text.size(), kLabelChars));
    label[kLabelChars] = '\0';
}

// The text must fit into a Note, as nothing is cut here. Zeroing the rest gives equal notes equal
// bytes, which the file comparisons rely on.
void set_note(Note& note, const std::string& text) {
    std::memset(note, 0, sizeof(Note));
    std::memcpy(note, text.data(), text.size());
}

// An alpha file such as the editor writes: labels of 8 characters, links
// of 0 and 1, notes cleared after their end; with the awkward characters.
AlphaSide fixture_side() {
    AlphaSide side;
    // Everything not set below is zero: links off, notes empty.
    std::memset(&side, 0, sizeof side);
    char text[16];
    for (int k = 0; k < kChannels; ++k) {
        std::snprintf(text, sizeof text, "CH %d", k + 1);
        set_label(side.labels[k], text);
    }
    set_label(side.labels[0], "CAM,1");  // a comma
    set_label(side.labels[1], "\"Q\" 2");
    set_label(side.labels[2], " LEAD");  // leading blanks are kept
    // One link stands for a pair of channels: index 0 is channels 1 and 2, index 127 is channels
    // 255 and 256. The export therefore shows linked 1 on both rows of each pair.
    side.links[0] = 1;
    side.links[127] = 1;
    set_note(side.notes[0], "Studio \"A\" main\nlong lens");  // a quote and a line break
    set_note(side.notes[5], "caf\x82, r\xE9sum\x82");         // CP437 letters beyond ASCII
    // 128 characters is the longest note an import takes; 129 is refused in the test of bad rows.
    set_note(side.notes[255], std::string(128, 'n'));
    return side;
}

void write_side(const char* name, AlphaSide& side) {
    write_file_bytes(name, alpha_file_image(side.tables()));
}

// Returns the CSV only; the tool's error text is dropped, so tests of a failing export look at the
// status.
std::string export_of(const char* name, int* status = nullptr) {
    Captured out, err;
    int s = export_alpha_csv(name, out.file(), err.file());
    if (status) *status = s;
    return out.text();
}

struct ImportResult {
    int status;
    std::string out, err;
};

// Writes the text as a CSV file in the scratch directory and imports that. Messages of the tool
// begin with csv_name, which is why the expected ones start with "in.csv:" and a line number. A
// further call with the same name replaces the file.
ImportResult import(const std::string& csv_text, const char* into, const char* csv_name = "in.csv",
                    AlphaFileSide new_file_side = AlphaFileSide::input) {
    write_file_bytes(csv_name, std::vector<unsigned char>(csv_text.begin(), csv_text.end()));
    Captured out, err;
    int status = import_alpha_csv(csv_name, into, out.file(), err.file(), new_file_side);
    return {status, out.text(), err.text()};
}

class AlphaCsv : public TerminalTest {};

}  // namespace

TEST_F(AlphaCsv, ExportIsTheHeaderAndARowPerChannel) {
    AlphaSide side = fixture_side();
    write_side("fixture.alf", side);
    int status = -1;
    const std::string csv = export_of("fixture.alf", &status);
    EXPECT_EQ(status, 0);
    // Trailing blanks of a label are dropped while leading ones stay. Commas, quotes and line
    // breaks put a field in quotes, with inner quotes doubled. Notes go from CP437 to UTF-8: byte
    // 82 becomes e acute, and E9 becomes a capital theta, since it is not read as Latin-1.
    const std::string start =
        "channel,label,linked,note\r\n"
        "1,\"CAM,1\",1,\"Studio \"\"A\"\" main\nlong lens\"\r\n"
        "2,\"\"\"Q\"\" 2\",1,\r\n"
        "3, LEAD,0,\r\n"
        "4,CH 4,0,\r\n"
        "5,CH 5,0,\r\n"
        "6,CH 6,0,\"caf\xC3\xA9, r\xCE\x98sum\xC3\xA9\"\r\n";
    EXPECT_EQ(csv.substr(0, start.size()), start);
    EXPECT_NE(csv.find("\r\n255,CH 255,1,\r\n256,CH 256,1," + std::string(128, 'n') + "\r\n"), std::string::npos);
    // Measures from the last row to the end: 17 bytes of row and line ends plus the 128 of the
    // note make 145, so nothing may follow the last row.
    EXPECT_EQ(csv.size() - csv.rfind("\r\n256,"), std::string("\r\n256,CH 256,1,\r\n").size() + 128);
}

// The files are compared byte for byte, so padding, links and the CP437 letters must all survive
// the way through UTF-8 and back. All 256 rows are present, hence 0 channels kept.
TEST_F(AlphaCsv, ExportThenImportGivesTheSameFileAndTheSameCsv) {
    AlphaSide side = fixture_side();
    write_side("fixture.alf", side);
    const std::string csv = export_of("fixture.alf");
    ImportResult result = import(csv, "copy.alf");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "256 channels written to copy.alf, 0 kept as the default labels\n");
    EXPECT_EQ(read_file_bytes("copy.alf"), read_file_bytes("fixture.alf"));
    EXPECT_EQ(export_of("copy.alf"), csv);
}

// A label or note a spreadsheet would evaluate goes out behind an apostrophe
// and comes back without it, byte for byte; one that already begins with
// apostrophes before such a character gets one more.
TEST_F(AlphaCsv, CellsASpreadsheetWouldEvaluateAreGuardedAndComeBackAsTheyWere) {
    // Only the start of a cell counts: "A=B" and "x+y" go out unchanged, and so does "'plain",
    // whose apostrophe is followed by an ordinary letter. "''@" has two apostrophes before the @
    // and goes out with three. A leading carriage return gets the apostrophe and, as a line break,
    // the quotes as well.
    struct Case {
        const char* label;
        const char* note;
        const char* row;  // as exported, after "channel,"
    } cases[] = {
        {"=1+1", "=HYPERLINK(\"http://x\")", "'=1+1,0,\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+SUM(1)", "-5 dB", "'+SUM(1),0,'-5 dB"},
        {"@foo", "\rcue", "'@foo,0,\"'\rcue\""},
        {"'=x", "''@", "''=x,0,'''@"},
        {"-------1", "", "'-------1,0,"},  // 8 characters: the guard does not count
        {"it's", "'plain", "it's,0,'plain"},
        {"A=B", "x+y", "A=B,0,x+y"},
    };
    AlphaSide side{};
    // Import writes labels padded to 8 characters, so the source needs padded labels in all
    // channels for the files to match.
    for (int k = 0; k < kChannels; ++k) set_label(side.labels[k], "CH");
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        set_label(side.labels[k], cases[k].label);
        set_note(side.notes[k], cases[k].note);
    }
    write_side("guarded.alf", side);
    const std::string csv = export_of("guarded.alf");
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].label);
        // The row is searched with the line ends around it, so a longer cell cannot pass for the
        // expected one. Row 1 has such a line end before it too, from the header.
        EXPECT_NE(csv.find("\r\n" + std::to_string(k + 1) + "," + cases[k].row + "\r\n"), std::string::npos) << csv.substr(0, 300);
    }
    ImportResult result = import(csv, "back.alf");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file_bytes("back.alf"), read_file_bytes("guarded.alf"));
    EXPECT_EQ(export_of("back.alf"), csv);
}

// Only the bytes a CSV of 256 channels can hold are read: a larger file or
// one that is no regular file is refused without being read whole.
TEST_F(AlphaCsv, ACsvTooLargeOrNotARegularFileIsRefused) {
    write_file_bytes("huge.csv", {});
    // One byte over the limit, 1048577, is the smallest size refused. The file has to exist before
    // it can be resized, hence the empty write.
    std::filesystem::resize_file("huge.csv", kMaxCsvBytes + 1);
    Captured out, err;
    EXPECT_EQ(import_alpha_csv("huge.csv", "out.alf", out.file(), err.file()), 2);
    EXPECT_NE(err.text().find("huge.csv is larger than 1048576 bytes"), std::string::npos) << err.text();
    // Fresh streams, so that the message checked comes from the second call. /dev/zero has no end,
    // so reading it through would not return.
    Captured out2, err2;
    EXPECT_EQ(import_alpha_csv("/dev/zero", "out.alf", out2.file(), err2.file()), 2);
    EXPECT_NE(err2.text().find("/dev/zero: it is not a regular file"), std::string::npos) << err2.text();
    EXPECT_FALSE(std::filesystem::exists("out.alf"));
}

TEST_F(AlphaCsv, ColumnsInAnyOrderAndTheOptionalOnesLeftOut) {
    AlphaSide side = fixture_side();
    write_side("side.alf", side);
    // LF line ends, a byte-order mark, blanks and capitals in the header.
    ImportResult result = import("\xEF\xBB\xBFNote, Label ,CHANNEL\n\"new note\",NEW 10,10\n\n,,12\n", "side.alf");
    ASSERT_EQ(result.status, 0) << result.err;
    // The data rows are channels 10 and 12; the blank line between them is skipped and not counted
    // as a channel. That leaves 256 - 2 = 254.
    EXPECT_EQ(result.out, "2 channels written to side.alf, 254 kept as they were\n");
    AlphaSide after;
    ASSERT_TRUE(read_alpha_file_image(read_file_bytes("side.alf"), after.tables()));
    // Channel 10 is index 9, and channel 12 below is index 11.
    EXPECT_EQ(std::string(after.labels[9]), "NEW 10  ");
    EXPECT_STREQ(after.notes[9], "new note");
    EXPECT_EQ(std::string(after.labels[11]), "        ") << "an empty label is 8 blanks";
    EXPECT_STREQ(after.notes[11], "");
    EXPECT_EQ(after.links[0], 1) << "no linked column: the links stay";
    // These are the channels the fixture gives special labels or notes, where a stray change would
    // show.
    for (int k : {0, 1, 2, 5, 255}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::memcmp(after.labels[k], side.labels[k], sizeof(Label)), 0) << "other channels are kept";
        EXPECT_EQ(std::memcmp(after.notes[k], side.notes[k], sizeof(Note)), 0);
    }

    // This import goes into the file the first one changed, so the note it gave channel 10 must
    // still be there.
    result = import("channel,label\n3,ONLY\n", "side.alf");
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(read_alpha_file_image(read_file_bytes("side.alf"), after.tables()));
    EXPECT_STREQ(after.notes[9], "new note") << "no note column: the notes stay";
    EXPECT_EQ(std::string(after.labels[2]), "ONLY    ");
}

TEST_F(AlphaCsv, ANewFileStartsFromTheDefaultLabels) {
    // Channels 1 and 2 form one pair, so both rows carry the same linked value and together set
    // links[0].
    ImportResult result = import("channel,label,linked\n1,PGM,1\n2,PGM R,1\n", "new.alf");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "2 channels written to new.alf, 254 kept as the default labels\n");
    const std::vector<unsigned char> bytes = read_file_bytes("new.alf");
    ASSERT_EQ(bytes.size(), kAlphaFileBytes);
    AlphaSide after;
    ASSERT_TRUE(read_alpha_file_image(bytes, after.tables()));
    EXPECT_EQ(std::string(after.labels[0]), "PGM     ");
    // Channel 3 is not in the CSV. Its default label fills all 8 characters, with the number set
    // to the right.
    EXPECT_EQ(std::string(after.labels[2]), "INPUT  3");
    EXPECT_EQ(after.links[0], 1);
    EXPECT_EQ(after.links[1], 0);
}

TEST_F(AlphaCsv, ANewFileForTheOutputsStartsFromTheOutputsDefaultLabels) {
    ImportResult result = import("channel,label\n1,PGM\n", "outputs.alf", "in.csv", AlphaFileSide::output);
    ASSERT_EQ(result.status, 0) << result.err;
    AlphaSide after;
    ASSERT_TRUE(read_alpha_file_image(read_file_bytes("outputs.alf"), after.tables()));
    EXPECT_EQ(std::string(after.labels[0]), "PGM     ");
    EXPECT_EQ(std::string(after.labels[2]), "OUTPUT 3");
    // A default label stays within 8 characters: a number of three digits leaves room for five
    // letters, so the word is shortened.
    EXPECT_EQ(std::string(after.labels[255]), "OUTPT256");
    // An existing file keeps its own labels, whichever side is named.
    result = import("channel,label\n2,PVW\n", "outputs.alf", "in.csv", AlphaFileSide::input);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(read_alpha_file_image(read_file_bytes("outputs.alf"), after.tables()));
    // With input named for this second import, a rebuilt file would hold "INPUT  3" here.
    EXPECT_EQ(std::string(after.labels[2]), "OUTPUT 3");
}

TEST_F(AlphaCsv, BadRowsAreReportedAndNothingIsWritten) {
    const std::string header = "channel,label,linked,note\n";
    struct Case {
        const char* name;
        std::string csv;
        std::vector<std::string> messages;  // what the error output holds, in order
    } cases[] = {
        {"channel 0 and 257", header + "1,A,0,\n0,B,0,\n257,C,0,\n",
         {"in.csv:3: channel 0 is not between 1 and 256", "in.csv:4: channel 257 is not between 1 and 256"}},
        {"a channel that is not a number", header + "x1,A,0,\n", {"in.csv:2: channel \"x1\" is not a number"}},
        {"a repeated channel", header + "7,A,0,\n8,B,0,\n7,C,0,\n",
         {"in.csv:4: channel 7 is given again (first on line 2)"}},
        {"a 9-character label", header + "1,ABCDEFGHI,0,\n", {"in.csv:2: the label has 9 characters, at most 8"}},
        {"a control character", header + "1,CAM\x07,0,\n",
         {"in.csv:2: the label may hold only printable ASCII characters"}},
        {"a label beyond ASCII", header + "1,CAF\xC3\x89,0,\n",
         {"in.csv:2: the label may hold only printable ASCII characters"}},
        {"a pair that disagrees", header + "3,L,1,\n5,X,0,\n4,R,0,\n",
         {"in.csv:4: channels 3 and 4 are a stereo pair, but line 2 has linked 1 and this line 0"}},
        {"linked not 0 or 1", header + "1,A,yes,\n", {"in.csv:2: linked is \"yes\", not 0 or 1"}},
        {"a 129-character note", header + "1,A,0," + std::string(129, 'n') + "\n",
         {"in.csv:2: the note has 129 characters, at most 128"}},
        {"a note with a tab", header + "1,A,0,a\tb\n", {"in.csv:2: the note holds a character that is not printable"}},
        {"a note that is not UTF-8", header + "1,A,0,caf\xE9\n", {"in.csv:2: the note is not valid UTF-8"}},
        {"a missing header", "1,A,0,\n2,B,0,\n",
         {"in.csv:1: no header line: the first line must name the columns, as channel,label,linked,note"}},
        {"a header without the label", "channel,note\n1,x\n", {"in.csv:1: the header names no \"label\" column"}},
        {"an unknown column", "channel,label,colour\n", {"in.csv:1: unknown column \"colour\""}},
        {"an unterminated quote", header + "1,A,0,ok\n2,\"B,0,\n3,C,0,\n", {"in.csv:3: a quoted field is not closed"}},
        {"a quote in a field", header + "1,A\"B,0,\n", {"in.csv:2: a quote inside a field that is not quoted"}},
        {"fields missing", header + "1,A,0\n", {"in.csv:2: 3 fields where the header has 4"}},
        {"two faults in one row", header + "0,ABCDEFGHIJ,2,\n",
         {"in.csv:2: channel 0 is not between 1 and 256; the label has 10 characters, at most 8; linked is \"2\", not "
          "0 or 1"}},
        {"the line of a row after a quoted line break", header + "1,A,0,\"two\nlines\"\n2,ABCDEFGHI,0,\n",
         {"in.csv:4: the label has 9 characters"}},
        {"an empty file", "", {"in.csv:1: no header line"}},
    };
    AlphaSide side = fixture_side();
    write_side("kept.alf", side);
    const std::vector<unsigned char> kept = read_file_bytes("kept.alf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both kinds of target are tried: an existing file must keep its bytes, and a new one must
        // not appear.
        for (const char* into : {"kept.alf", "never.alf"}) {
            ImportResult result = import(c.csv, into);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            std::size_t at = 0;
            for (const std::string& m : c.messages) {
                // Each search starts where the last message was found, which checks the order.
                // Once one is missing, the later ones of that case fail as well.
                at = result.err.find(m, at);
                EXPECT_NE(at, std::string::npos) << "missing \"" << m << "\" in:\n" << result.err;
            }
            EXPECT_NE(result.err.find(std::string("tmrterm: ") + into + " was not written"), std::string::npos);
        }
        EXPECT_EQ(read_file_bytes("kept.alf"), kept);
        EXPECT_FALSE(std::filesystem::exists("never.alf"));
    }
}

TEST_F(AlphaCsv, FilesThatCannotBeReadOrWrittenEndWithStatusTwo) {
    // Too short to be an alpha file, so export refuses it and import must not overwrite it.
    write_file_bytes("short.alf", std::vector<unsigned char>(100, ' '));
    std::filesystem::create_directory("adir");
    int status = -1;
    EXPECT_EQ(export_of("missing.alf", &status), "");
    EXPECT_EQ(status, 2);
    export_of("short.alf", &status);
    EXPECT_EQ(status, 2);

    Captured out, err;
    EXPECT_EQ(import_alpha_csv("missing.csv", "x.alf", out.file(), err.file()), 2);
    EXPECT_NE(err.text().find("cannot read the CSV file missing.csv"), std::string::npos);
    EXPECT_EQ(import("channel,label\n1,A\n", "short.alf").status, 2) << "an alpha file that is not one is not replaced";
    EXPECT_EQ(read_file_bytes("short.alf").size(), 100u);
    EXPECT_EQ(import("channel,label\n1,A\n", "adir").status, 2);
    // Missing parent directories are not made for the target.
    EXPECT_EQ(import("channel,label\n1,A\n", "no/such/dir.alf").status, 2);
}

TEST_F(AlphaCsv, OptionsOfTheTools) {
    AlphaSide side = fixture_side();
    write_side("f.alf", side);
    // A header without rows is a valid CSV: the plain import case below expects status 0 from it.
    write_file_bytes("in.csv", {'c', 'h', 'a', 'n', 'n', 'e', 'l', ',', 'l', 'a', 'b', 'e', 'l', '\n'});
    struct Case {
        const char* name;
        // Each case builds its options in a lambda called on the spot, so fields not named keep
        // their defaults.
        PlatformOptions options;
        int status;
    } cases[] = {
        {"export and import together", [] {
             PlatformOptions o;
             o.export_csv = "f.alf";
             o.import_csv = "in.csv";
             o.into = "g.alf";
             return o;
         }(), 2},
        {"import without --into", [] {
             PlatformOptions o;
             o.import_csv = "in.csv";
             return o;
         }(), 2},
        {"--into alone", [] {
             PlatformOptions o;
             o.into = "g.alf";
             return o;
         }(), 2},
        {"import", [] {
             PlatformOptions o;
             o.import_csv = "in.csv";
             o.into = "g.alf";
             return o;
         }(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A wrong combination still counts as a request for the tool, which then answers it with
        // status 2.
        EXPECT_TRUE(csv_tool_requested(c.options));
        // Keeps the tool's output out of the test log. Both captures must be ended in each round,
        // as gtest allows only one at a time per stream.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_csv_tool(c.options), c.status);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(csv_tool_requested(PlatformOptions{}));
    const std::string help = platform_options_help();
    EXPECT_NE(help.find("--export-csv=ALPHAFILE"), std::string::npos);
    EXPECT_NE(help.find("--import-csv=CSVFILE --into=ALPHAFILE"), std::string::npos);
}
