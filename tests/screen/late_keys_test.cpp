// Keys and presses that arrive while a blocking send or wait runs are
// dropped when it ends; a result box takes only keys pressed after it appeared.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "alphas/alpha_editor.h"
#include "app/dialer.h"
#include "app/retrieval.h"
#include "app/tmrterm.h"
#include "buttons/buttons.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/input_decoder.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "support/controller_line.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"

using platform::screen_text;
namespace key = platform::key;

namespace {

class LateKeys : public ControllerLine {
protected:
    LateKeys() {
        working_salvo = &salvo1;
        model::detail::writable_link().connected = 1;
    }
};

struct Send {
    const char* name;
    std::function<void()> enter;
    std::uint8_t send_key;
    int title_x, title_y;
    std::string title;  // still up once the send is over
};

const Send kSends[] = {
    {"labels", [] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); }, key::f7, 48, 3, " EDIT INPUT ALPHA LABELS "},
    {"links", [] { edit_alphas(model::frame().output_links, model::frame().output_alphas, 1); }, key::f9, 48, 3, " EDIT OUTPUT ALPHA LABELS "},
    {"buttons", [] { edit_buttons(); }, key::f7, 28, 1, " EDIT PUSHBUTTON TABLES "},
    {"salvos", [] { edit_salvos(); }, key::f7, 56, 3, " EDIT SYSTEM SALVOS "},
    {"inhibits", [] { crosspoint_map(); }, key::f7, 30, 1, " DYNAMIC CROSSPOINT DISPLAY SCREEN "},
};

}  // namespace

TEST_F(LateKeys, AnEscTypedDuringASendDoesNotLeaveTheScreenAfterIt) {
    for (const Send& s : kSends) {
        SCOPED_TRACE(s.name);
        platform::reset_input();
        bool left = false, checked = false;
        std::size_t sent_by_the_send = 0;
        // Esc and a click on the bar's Esc field, typed while the progress box is up.
        term.key(s.send_key).busy_key(key::esc).busy_click(78, 25).then([&] {
            sent_by_the_send = sent.size();
            EXPECT_GT(sent_by_the_send, 0u);
        });
        term.idle(50).then([&] {
            EXPECT_EQ(screen_text(s.title_x, s.title_y, static_cast<int>(s.title.size())), s.title);
            checked = true;
        });
        // An Esc typed afterwards leaves as ever.
        term.key(key::esc);
        term.run([&] {
            s.enter();
            left = true;
        });
        ASSERT_TRUE(checked) << "the screen was left before the send was over";
        EXPECT_TRUE(left);
        sent.clear();
    }
}

TEST_F(LateKeys, AKeyTypedDuringTheRetrievalsOneSecondBoxDoesNotReachTheMenu) {
    // Esc aborts the retrieval (the wait reads it); the 4 typed during the
    // second of SYSTEM ERROR must not open the crosspoint map after it.
    term.key('9').key(key::esc).busy_key('4').then([] { EXPECT_EQ(model::session().screen_active, screens::main_menu); });
    term.idle(50).then([] {
        EXPECT_EQ(model::session().screen_active, screens::main_menu);
        EXPECT_NE(screen_text(30, 1, 35), " DYNAMIC CROSSPOINT DISPLAY SCREEN ");
    });
    term.run([] {
        menu_screen();
        main_loop();
    });
}

TEST_F(LateKeys, AResultBoxTakesOnlyKeysPressedAfterItAppeared) {
    bool closed = false;
    term.then([] { EXPECT_EQ(screen_text(21, 10, 13), "   FILE ERROR") << "the Esc typed ahead did not close it"; });
    term.key(key::esc);
    term.run([&] {
        platform::InputEvent esc;
        esc.key = key::esc;
        platform::deliver_event(esc);  // typed before the box appeared
        put_message_box(10, 10, "   FILE ERROR", " Typed ahead");
        closed = true;
    });
    EXPECT_TRUE(closed);
}

TEST_F(LateKeys, AHitAnyKeyMessageIgnoresAKeyTypedAhead) {
    std::uint8_t answered = 0;
    term.keys("b");
    term.run([&] {
        platform::InputEvent typed;
        typed.key = 'a';
        platform::deliver_event(typed);
        answered = platform::wait_for_key();
    });
    EXPECT_EQ(answered, 'b');
}

TEST_F(LateKeys, KeysDuringTheDialAreDroppedAndATypedAheadKeyLeavesTheResultUp) {
    std::memcpy(model::settings().dial_string, "5551212", 8);
    model::detail::writable_link().connected = 0;
    bool aborted_box_seen = false;
    // A key while "Dialing" is up (no box reads it), then two typed together
    // at the wait: the first aborts, the second must not close the result unread.
    term.busy_key('x').then([] { EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT"); });
    term.raw("ab").then([&] {
        aborted_box_seen = screen_text(45, 20, 11) == "NO CONNECT!";
        EXPECT_TRUE(aborted_box_seen);
    });
    term.keys("c");
    term.run(dial_modem);
    EXPECT_TRUE(aborted_box_seen);
    EXPECT_EQ(std::string(sent.end() - 1, sent.end()), "\x1b") << "the call is abandoned once";
}
