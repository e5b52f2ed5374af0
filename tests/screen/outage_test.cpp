// Through an outage, on the salvo screens: the link is judged and polled on
// each of them as on the map, so LINK DOWN comes within three seconds of
// the controller falling silent and goes when it answers again; and F7 and
// F8 put nothing into a dead link.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/program_work.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo_fixture.h"
#include "serial/port_driver.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "ui/link_marker.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

// A controller that answers polls and map requests while it runs.
bool frame_runs = true;

void answer(std::uint8_t byte) {
    if (!frame_runs) return;
    if (byte == 0xF5) {
        const std::uint8_t poll_answer = 0xF4;
        port_received(model::settings().port, &poll_answer, 1);
    } else if (byte == 0xF1) {
        const std::vector<std::uint8_t> map =
            sim::paired_frame(sim::code::crosspoint_map, std::vector<std::uint8_t>(model::frame().outputs, model::frame().outputs + kChannels));
        port_received(model::settings().port, map.data(), map.size());
    }
}

bool marker_shown() { return screen_text(kLinkMarkerColumn, kLinkMarkerRow, 11) == kLinkMarkerText; }

class Outage : public ControllerLine {
protected:
    Outage() {
        start_program_work();
        frame_runs = true;
        after_byte = answer;
        model::detail::writable_link().got_mcu_xmap = 1;
        model::detail::writable_link().connected = 1;
        model::detail::writable_link().got_poll_response = 1;
        write_file_bytes("SALVO.DAT", salvo_bytes({{0, "NEWS    ", 0, 1, 2, 0, 0x01}, {1, "SPORT   ", 0, 3, 4, 0, 0x01}}));
    }
    ~Outage() override { frame_runs = true; }
};

bool takes_or_fires_sent() {
    for (std::uint8_t byte : ControllerLine::sent)
        if (byte != 0xF5 && byte != 0xF1) return true;
    return false;
}

}  // namespace

// Every salvo screen and prompt: the frame freezes, LINK DOWN within 3 s;
// it runs again, LINK DOWN goes; the screen stays up all along.
TEST_F(Outage, TheLinkIsJudgedOnEverySalvoScreen) {
    struct Case {
        const char* name;
        std::function<void(platform::TestBackend&)> open;
        std::function<bool()> still_open;
        int escapes;  // to leave the list again
    } cases[] = {
        {"salvo list", [](platform::TestBackend&) {}, [] { return model::session().screen_active == screens::salvo_list; }, 1},
        {"salvo editor", [](platform::TestBackend& t) { t.key(key::enter); },
         [] { return con::screen().cursor_shape == con::CursorShape::normal; }, 2},
        {"fire prompt", [](platform::TestBackend& t) { t.key(key::f8); },
         [] { return model::session().screen_active == screens::salvo_trigger_prompt; }, 2},
        {"delete prompt", [](platform::TestBackend& t) { t.key(key::del); },
         [] { return screen_text(29, 8, 6) != "      " && model::session().screen_active != screens::salvo_list; }, 2},
        {"capture prompt", [](platform::TestBackend& t) { t.keys("C"); },
         [] { return screen_text(28, 7, 1) != "\xB0"; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TestBackend local;
        frame_runs = true;
        model::detail::writable_link().connected = 1;
        model::detail::writable_link().got_poll_response = 1;
        sent.clear();
        c.open(local);
        local.idle(2500).then([&] {
            EXPECT_TRUE(c.still_open());
            EXPECT_EQ(model::link().connected, 1);
            EXPECT_FALSE(marker_shown());
            EXPECT_NE(std::count(sent.begin(), sent.end(), 0xF5), 0) << "polled here as on the map";
            frame_runs = false;
        });
        local.idle(3000).then([&] {
            EXPECT_TRUE(c.still_open());
            EXPECT_EQ(model::link().connected, 0) << "three seconds after the frame froze";
            EXPECT_TRUE(marker_shown());
            EXPECT_EQ(bg_at(kLinkMarkerColumn, kLinkMarkerRow), con::RED);
            frame_runs = true;
        });
        local.idle(2500).then([&] {
            EXPECT_TRUE(c.still_open());
            EXPECT_EQ(model::link().connected, 1) << "back once the frame answers";
            EXPECT_FALSE(marker_shown());
        });
        for (int k = 0; k < c.escapes; ++k) local.key(key::esc);
        local.run([] { edit_salvos(); });
    }
}

// F7 and F8 while LINK DOWN shows: refused where the list says its
// refusals, nothing on the line, NOT SENT and SALVO.SNT as they were.
TEST_F(Outage, SendAndFireAreRefusedWhileTheLinkIsDown) {
    frame_runs = false;
    model::detail::writable_link().connected = 0;
    model::detail::writable_link().got_poll_response = 0;
    term.then([] {
        EXPECT_EQ(screen_text(61, 4, 10), " NOT SENT ") << "never sent";
        EXPECT_TRUE(marker_shown());
    });
    term.key(key::f7).then([] {
        EXPECT_EQ(screen_text(56, 19, 20), "Link Down - Not Sent");
        EXPECT_EQ(fg_at(56, 19), con::YELLOW);
        EXPECT_EQ(bg_at(56, 19), con::RED);
        EXPECT_EQ(screen_text(61, 4, 10), " NOT SENT ");
        EXPECT_FALSE(std::filesystem::exists("SALVO.SNT"));
    });
    term.key(key::f8).then([] {
        EXPECT_EQ(screen_text(56, 19, 21), "Link Down - Not Fired");
        EXPECT_NE(model::session().screen_active, screens::salvo_trigger_prompt) << "nothing to ask";
    });
    term.key(key::esc);
    term.run([] { edit_salvos(); });
    EXPECT_FALSE(takes_or_fires_sent()) << "only polls went out";
}
