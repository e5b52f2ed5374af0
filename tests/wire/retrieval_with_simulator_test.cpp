// The retrieval against the simulated controller on a pseudo-terminal: the
// program's own start-up with /F=Y, main-menu item 9, and a stream that
// stops short.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/menu.h"
#include "app/options.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/test_backend.h"
#include "salvo/salvo_data.h"
#include "serial/port_driver.h"
#include "sim/controller.h"
#include "support/simulator_process.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"

using platform::screen_text;

namespace {

// The literal is exactly 34 characters, the width read from the screen, so the comparison holds
// only when the whole phrase stands at that place.
bool prompt_shown() { return screen_text(41, 17, 34) == "Do you wish to overwrite the Salvo"; }

// Fixture for a terminal program run against a simulator in another process. A test starts the
// simulator, hangs a watcher on the screen to press keys, and then makes a call that does not
// return until those keys have come. The results are read afterwards from the model and from the
// salvo files.
class RetrievalWithSimulator : public TerminalTest {
protected:
    ~RetrievalWithSimulator() override {
        // The watchers hold this, or references to locals of a test body that has already ended by
        // now, so the callback goes first, before anything below could present a screen again. The
        // port is reset while the simulator member still lives, since members are destroyed only
        // after this body. The options are global and would otherwise carry the device into the
        // next test.
        clock.on_present = nullptr;
        reset_port(model::settings().port);
        platform_options = {};
    }
    void start_simulator(std::vector<std::string> options = {}) {
        simulator = std::make_unique<SimulatorProcess>((scratch.path() / "line").string(), options);
        ASSERT_TRUE(simulator->start()) << "the simulator did not start";
        // Start-up has to find the simulator's link here, so each test calls this helper before
        // start_program.
        platform_options.device = simulator->link();
    }
    // The program's start-up with these arguments.
    void start_program(std::vector<std::string> args) {
        args.insert(args.begin(), "tmrterm");
        // The strings move into the member before any pointer to them is taken, and argv is
        // rebuilt from there. Changing argv_storage later would leave those pointers dangling.
        // With "/F=Y" and "/R=N" the program sees an argc of 3, as its own name was put in front.
        argv_storage = std::move(args);
        argv.clear();
        for (std::string& a : argv_storage) argv.push_back(a.data());
        init_variables(static_cast<int>(argv.size()), argv.data());
    }
    // Answers the salvo-file prompt with answer, then its closing key, and
    // notes the names the progress box showed.
    void answer_prompt(std::uint8_t answer) {
        // The callback works as a small state machine over repeated looks at the screen: it
        // collects names while the box is up, answers the prompt once, then closes the message
        // once. It must be in place before the call that runs the retrieval, because that call
        // waits for these keys.
        watch_screen(clock, [this, answer] {
            if (screen_text(45, 20, 11) == "PLEASE WAIT" && screen_text(42, 21, 10) == "Retrieving") {
                std::string name = screen_text(55, 22, 14);
                // A blank name field is skipped; names keep their padding to 14 characters, so a
                // lookup must be padded too.
                if (name != std::string(14, ' ')) names_seen.insert(name);
            }
            // The prompt can still be on the screen at the next look. Without the flag the answer
            // would be pressed again and be taken as input by whatever comes next.
            if (prompt_shown() && !answered) {
                answered = true;
                clock.press_key(answer);
            } else if (answered && !closed &&
                       screen_text(41, answer == 'n' ? 22 : 21, 34) == "    Press Any Key To Continue     ") {
                // The closing message stands on row 22 after 'n' and on row 21 after any other
                // answer, hence the row chosen in the condition. The tests read this flag as proof
                // that the whole dialogue was gone through.
                closed = true;
                clock.press_key(' ');
            }
        });
    }
    // Compares the model with the same demo state the simulator is expected to serve. An ASSERT
    // that fails in here ends this helper only, not the test that called it.
    void expect_tables_equal_to_the_frame() {
        const sim::FrameState frame = sim::demo_frame_state();
        for (int o = 0; o < kChannels; ++o) {
            SCOPED_TRACE(o);
            ASSERT_EQ(model::frame().outputs[o], frame.crosspoints[o]);
            for (int i = 0; i < kChannels; ++i) ASSERT_EQ(model::frame().inhibits[o][i], frame.inhibits[o][i]) << "input " << i;
        }
        for (int k = 0; k < kChannels; ++k) {
            SCOPED_TRACE(k);
            // The length is given explicitly, so the label is compared over its full width,
            // padding included, and needs no terminator.
            ASSERT_EQ(std::string(model::frame().input_alphas[k], kLabelChars), label_text(frame.input_labels[k]));
            ASSERT_EQ(std::string(model::frame().output_alphas[k], kLabelChars), label_text(frame.output_labels[k]));
        }
        for (int pair = 0; pair < kLinkPairs; ++pair) {
            SCOPED_TRACE(pair);
            // The frame packs eight pairs to a byte, lowest bit first, while the model keeps one
            // entry per pair: pair 10 is bit 2 of byte 1.
            ASSERT_EQ(model::frame().input_links[pair], (frame.input_link_bits[pair / 8] >> (pair % 8)) & 1);
            ASSERT_EQ(model::frame().output_links[pair], (frame.output_link_bits[pair / 8] >> (pair % 8)) & 1);
        }
        // The salvo labels come in the order the salvos' records stand.
        std::vector<std::string> run_labels;
        for (std::size_t r = 0; r < frame.salvo_records.size(); ++r) {
            // Neighbouring records with the same number form one run and give one label. Records
            // numbered 5, 5, 2 give the label of 5 and then that of 2, whatever order
            // salvo_numbers has.
            if (r > 0 && frame.salvo_records[r].number == frame.salvo_records[r - 1].number) continue;
            for (std::size_t k = 0; k < frame.salvo_numbers.size(); ++k)
                if (frame.salvo_numbers[k] == frame.salvo_records[r].number)
                    run_labels.push_back(label_text(frame.salvo_labels[k]));
        }
        // With no labels the loop below would check nothing and still pass.
        ASSERT_FALSE(run_labels.empty());
        for (std::size_t j = 0; j < run_labels.size(); ++j)
            EXPECT_EQ(std::string(salvo_alphas[j], kLabelChars), run_labels[j]) << "salvo " << j;

        for (int t = 0; t < kTemplates; ++t)
            for (int b = 0; b < kButtons; ++b) ASSERT_EQ(model::frame().button_tables[t][b], frame.button_tables[t][b]) << t << "/" << b;
        for (int o = 0; o < kChannels; ++o)
            ASSERT_EQ(model::frame().output_button_templates[o], frame.output_button_templates[o]) << "template of output " << o;

        EXPECT_EQ(model::frame().qmt1_8, frame.qmt1_8);
        EXPECT_EQ(model::frame().qmt9_16, frame.qmt9_16);
        EXPECT_EQ(model::frame().xy1_6, frame.xy1_6);
        for (int m = 0; m < kModules; ++m)
            for (int p = 0; p < kModulePorts; ++p) ASSERT_EQ(model::frame().qmt_ports[m][p], frame.panels[m][p]) << m << "/" << p;
        for (int m = 0; m < 32; ++m) ASSERT_EQ(model::frame().active_qmts[m], frame.modules_responding[m]) << "module " << m;
        for (int x = 0; x < 24; ++x) ASSERT_EQ(model::frame().active_xys[x], frame.xy_buses_responding[x]) << "XY bus " << x;
        for (int line = 0; line < kSystemLines; ++line)
            EXPECT_EQ(std::string(model::frame().system_defstr[line], 16),
                      std::string(frame.system_description[line].begin(), frame.system_description[line].end()));
    }
    // The frame's salvo records as the retrieval wrote them: 14 bytes each,
    // number, label, key, input, output, relay, control, each run labelled.
    void expect_salvo_file_of_the_frame(const char* name) {
        const sim::FrameState frame = sim::demo_frame_state();
        const std::vector<unsigned char> file = read_file_bytes(name);
        // This must be an ASSERT: the loop below points into the file by record number and would
        // run past the end of a short one.
        ASSERT_EQ(file.size(), 14 * frame.salvo_records.size());
        for (std::size_t r = 0; r < frame.salvo_records.size(); ++r) {
            SCOPED_TRACE(r);
            const sim::SalvoRecord& record = frame.salvo_records[r];
            // Records have no separators, so record 2 starts at byte 28. The label fills bytes 1
            // to 8 and the key follows at byte 9.
            const unsigned char* f = &file[14 * r];
            EXPECT_EQ(f[0], record.number);
            for (std::size_t k = 0; k < frame.salvo_numbers.size(); ++k) {
                if (frame.salvo_numbers[k] == record.number) {
                    EXPECT_EQ(std::string(f + 1, f + 9), label_text(frame.salvo_labels[k]));
                }
            }
            EXPECT_EQ(f[9], record.key);
            EXPECT_EQ(f[10], record.input);
            EXPECT_EQ(f[11], record.output);
            EXPECT_EQ(f[12], record.relay);
            EXPECT_EQ(f[13], record.control);
        }
    }
    static std::string label_text(const sim::Label& label) { return std::string(label.begin(), label.end()); }

    RealTimeBackend clock;
    std::unique_ptr<SimulatorProcess> simulator;
    std::vector<std::string> argv_storage;
    std::vector<char*> argv;
    std::set<std::string> names_seen;
    // The flags only ever go from false to true, answered before closed, so one fixture object
    // handles one dialogue.
    bool answered = false, closed = false;
};

}  // namespace

TEST_F(RetrievalWithSimulator, FetchAtStartTakesTheWholeStreamThenThePromptThenTheMenu) {
    start_simulator();
    // The old content is 14 bytes of 'x', the length of one record, so any write to the file would
    // show in the comparison at the end.
    write_file_bytes("SALVO.DAT", std::vector<unsigned char>(14, 'x'));
    // The watcher comes before the start, because with /F=Y the retrieval and its prompt happen
    // inside start_program.
    answer_prompt('n');
    start_program({"/F=Y", "/R=N"});
    EXPECT_TRUE(closed) << "the prompt came and was answered";
    EXPECT_TRUE(names_seen.count("Inhibit Data  ")) << "the last name shown";
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
    expect_tables_equal_to_the_frame();
    EXPECT_EQ(read_file_bytes("SALVO.DAT"), std::vector<unsigned char>(14, 'x')) << "No keeps the salvo file";
    expect_salvo_file_of_the_frame("SALVO.001");
    EXPECT_EQ(model::link().ok_poll, 1);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
}

TEST_F(RetrievalWithSimulator, ItemNineAfterAnOrdinaryStart) {
    start_simulator();
    start_program({"/R=N"});
    // The frame's map and inhibits differ from the start values: they come only with the stream.
    answer_prompt('y');
    // The call returns only after the retrieval and its dialogue are over, so the checks below
    // need no waiting.
    run_menu_item(9);
    EXPECT_TRUE(closed);
    expect_tables_equal_to_the_frame();
    expect_salvo_file_of_the_frame("SALVO.DAT");
    EXPECT_FALSE(std::filesystem::exists("SALVO.001")) << "Yes made it the salvo file";
}

TEST_F(RetrievalWithSimulator, AStreamCutShortEndsOnlyByEsc) {
    // The 13 tables and the rows of outputs 1 to 3, no more.
    start_simulator({"--cut-configuration=16"});
    // A value of -1 means the box has not been seen yet; the time is taken at the first look that
    // finds it.
    std::int64_t box_since = -1;
    bool gave_up = false, error_seen = false;
    watch_screen(clock, [&] {
        std::int64_t now = platform::now_ms();
        if (screen_text(45, 20, 11) == "PLEASE WAIT" && box_since < 0) box_since = now;
        // Esc is pressed once, 2500 ms after the box appeared, and only after checking that the
        // box is still there. A retrieval that gave up by itself sooner would fail that check.
        if (!gave_up && box_since >= 0 && now - box_since >= 2500) {
            EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT") << "still waiting after 2.5 s";
            gave_up = true;
            clock.press_key(platform::key::esc);
        }
        // The error box is gone again by the time start_program returns, so its appearance has to
        // be remembered here.
        if (screen_text(53, 20, 12) == "SYSTEM ERROR") error_seen = true;
        EXPECT_FALSE(prompt_shown());
    });
    start_program({"/F=Y", "/R=N"});
    EXPECT_TRUE(gave_up);
    EXPECT_TRUE(error_seen);
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
    // What arrived stays: the map came first.
    const sim::FrameState frame = sim::demo_frame_state();
    for (int o = 0; o < kChannels; ++o) ASSERT_EQ(model::frame().outputs[o], frame.crosspoints[o]) << o;
    // Indexes count from 0, so row 2 belongs to output 3, the last one sent.
    EXPECT_EQ(model::frame().inhibits[2][44], 1) << "the row of output 3 came";
    // The demo state has a 1 here, which is what makes the 0 in the model proof that this row did
    // not arrive.
    EXPECT_EQ(frame.inhibits[3][44], 1);
    EXPECT_EQ(model::frame().inhibits[3][44], 0) << "the rows after the cut never came";
}
