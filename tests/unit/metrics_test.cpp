// The figures of /metrics as the model's events make them: takes counted by
// origin and fate, the report time in its histogram, the link's changes.
#include <gtest/gtest.h>

#include <string>

#include "app/metrics.h"
#include "model/frame.h"
#include "model/model.h"
#include "model/system_tables.h"
#include "support/controller_line.h"
#include "xpoint/xpoint.h"

namespace {

// Feeds the counters through the model's own events, by sending takes and receiving reports. The
// figures belong to the whole process, so they are reset for each test and its totals can be
// compared as absolute numbers.
class Metrics : public ControllerLine {
protected:
    Metrics() {
        metrics::start_counting();
        metrics::reset();
    }

    // Builds the frame by hand: code, output in two nibbles, input as low seven bits and top bit,
    // check, terminator. The check equals the input's low seven bits, as the address and the top
    // bit do not count.
    void take_report(std::uint8_t out, std::uint8_t in) {
        receive({0xFE, std::uint8_t(out >> 4), std::uint8_t(out & 0x0F), std::uint8_t(in & 0x7F), std::uint8_t(in >> 7),
                 std::uint8_t(in & 0x7F), 0xFF});
    }
    // The sample's value as the page gives it, or "" when the page lacks it.
    static std::string sample(const std::string& page, const std::string& series) {
        // The newline in front and the space behind make the whole series name match, so a longer
        // name that contains it is not taken. A series on the very first line would not be found.
        std::size_t at = page.find("\n" + series + " ");
        if (at == std::string::npos) return "";
        // Skips the newline and the space that were added around the name.
        at += series.size() + 2;
        return page.substr(at, page.find('\n', at) - at);
    }
};

}  // namespace

TEST_F(Metrics, TakesAreCountedByOriginAndFate) {
    const model::TakeOrigin videohub{model::Origin::network, "Videohub"}, swp08{model::Origin::network, "SW-P-08"};
    send_take(1, 2);  // reported after 30 ms
    term.advance(30);
    take_report(1, 2);
    send_take(3, 4, videohub);  // reported after 700 ms
    term.advance(700);
    take_report(3, 4);
    // An inhibited crosspoint is turned down at once, so this take has an outcome without any
    // report.
    model::detail::writable_frame().inhibits[5][6] = 1;
    send_take(5, 6, swp08);  // refused
    send_take(7, 8, {model::Origin::workstation_file, {}});  // never reported
    // Two seconds is the time limit of a take; the sweep that follows then settles the unanswered
    // one.
    term.advance(2000);
    model::settle_overdue_takes();
    take_report(9, 10);  // nobody here asked: a panel's

    const std::string page = metrics::render();
    // Buckets are cumulative: 30 ms is first counted at 0.05, and 700 ms joins it at 1, so that
    // bucket and +Inf both hold 2. Only confirmed takes enter the histogram, with the sum 0.03 +
    // 0.7 = 0.73. The panel's change counts as a take but has no outcome, because nobody here
    // requested it.
    struct Row {
        const char* series;
        const char* value;
    } rows[] = {
        {"tmrterm_takes_total{origin=\"terminal\"}", "1"},
        {"tmrterm_takes_total{origin=\"videohub\"}", "1"},
        {"tmrterm_takes_total{origin=\"swp08\"}", "1"},
        {"tmrterm_takes_total{origin=\"workstation_file\"}", "1"},
        {"tmrterm_takes_total{origin=\"panel\"}", "1"},
        {"tmrterm_take_outcomes_total{origin=\"terminal\",outcome=\"confirmed\"}", "1"},
        {"tmrterm_take_outcomes_total{origin=\"videohub\",outcome=\"confirmed\"}", "1"},
        {"tmrterm_take_outcomes_total{origin=\"swp08\",outcome=\"refused\"}", "1"},
        {"tmrterm_take_outcomes_total{origin=\"swp08\",outcome=\"confirmed\"}", "0"},
        {"tmrterm_take_outcomes_total{origin=\"workstation_file\",outcome=\"never_confirmed\"}", "1"},
        {"tmrterm_take_outcomes_total{origin=\"panel\",outcome=\"confirmed\"}", "0"},
        {"tmrterm_take_report_seconds_bucket{le=\"0.025\"}", "0"},
        {"tmrterm_take_report_seconds_bucket{le=\"0.05\"}", "1"},
        {"tmrterm_take_report_seconds_bucket{le=\"0.5\"}", "1"},
        {"tmrterm_take_report_seconds_bucket{le=\"1\"}", "2"},
        {"tmrterm_take_report_seconds_bucket{le=\"+Inf\"}", "2"},
        {"tmrterm_take_report_seconds_sum", "0.73"},
        {"tmrterm_take_report_seconds_count", "2"},
    };
    for (const Row& row : rows) EXPECT_EQ(sample(page, row.series), row.value) << row.series;
    // One for each origin, the refused and the unconfirmed take included.
    EXPECT_EQ(metrics::takes_total(), 5u);
}

TEST_F(Metrics, TheLinksChangesAreCounted) {
    // The first judgement already counts as a change, which is why "up" reaches 2.
    model::link_judged(true);
    model::link_judged(false);
    model::link_judged(true);
    const std::string page = metrics::render();
    EXPECT_EQ(sample(page, "tmrterm_link_changes_total{to=\"up\"}"), "2");
    EXPECT_EQ(sample(page, "tmrterm_link_changes_total{to=\"down\"}"), "1");
}

TEST(MetricsNames, ProtocolNamesBecomeLabelValues) {
    EXPECT_EQ(metrics::origin_name("SW-P-08"), "swp08");
    EXPECT_EQ(metrics::origin_name("Videohub"), "videohub");
    // Quotes, backslashes and line feeds would break a quoted label value on the page, so they are
    // dropped rather than escaped.
    EXPECT_EQ(metrics::origin_name("a\"b\\c\nd"), "abcd");
}
