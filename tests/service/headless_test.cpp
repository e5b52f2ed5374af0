// The program headless, as systemd runs it: the notifications it sends,
// the signals it takes, the line it waits for, the log it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service/headless_process.h"
#include "support/loopback_client.h"
#include "support/simulator_process.h"

using namespace std::chrono_literals;

namespace {

// The text after "STATUS=" in the last datagram that has one.
std::string last_status(const NotifyListener& listener) {
    for (auto m = listener.received.rbegin(); m != listener.received.rend(); ++m) {
        std::size_t at = m->text.find("STATUS=");
        if (at != std::string::npos) return m->text.substr(at + 7, m->text.find('\n', at) - at - 7);
    }
    return "";
}

struct Scratch {
    std::string dir = scratch_directory("headless");
    ~Scratch() { std::filesystem::remove_all(dir); }
};

// The status code of an HTTP answer, 0 when there is none.
int status_of(const std::string& answer) {
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.c_str() + 9);
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

// Up only once its listeners take clients and the line has been tried;
// alive at the watchdog's rate; the status follows the link; stopped in
// order by SIGTERM with the exit state saved.
TEST(Headless, TellsTheServiceManagerWhatItDoes) {
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    SimulatorProcess frame(scratch.dir + "/frame");
    ASSERT_TRUE(frame.start());
    NotifyListener manager(scratch.dir + "/notify");
    const int port = free_loopback_port(), http = free_loopback_port();
    HeadlessProcess program(scratch.dir,
                            {"--device=" + frame.link(), "/R=N", "--videohub=127.0.0.1:" + std::to_string(port),
                             "--http=127.0.0.1:" + std::to_string(http)},
                            {"NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=2000000"});
    ASSERT_TRUE(program.start());

    ASSERT_TRUE(manager.wait_for("READY=1", 10s)) << program.error_output();
    // Ready means listening: a client is served at once.
    EXPECT_NE(read_from_port(port, 64, 3s).find("PROTOCOL PREAMBLE:"), std::string::npos);
    EXPECT_EQ(status_of(http_get(http, "/healthz", 3s)), 200);
    ASSERT_TRUE(manager.wait_for("STATUS=link YES", 10s)) << last_status(manager) << "\n" << program.error_output();
    EXPECT_EQ(last_status(manager), "link YES, 0 clients, 0 takes");
    // A client's take: the status counts the client while it is there, and the take.
    const std::string answer = exchange(port, "VIDEO OUTPUT ROUTING:\n7 2\n\n", 1 << 20, 1500ms);
    EXPECT_NE(answer.find("ACK"), std::string::npos) << answer;
    ASSERT_TRUE(manager.wait_for("STATUS=link YES, 0 clients, 1 take", 5s)) << last_status(manager);

    // The watchdog: WATCHDOG_USEC 2 s asks for a sign at least every two
    // seconds; it comes at about half that, and not much more often. (The
    // interval leaves room for a loaded machine that stalls the program.)
    manager.received.clear();
    manager.collect(4s);
    std::vector<std::chrono::steady_clock::time_point> signs;
    for (const auto& m : manager.received)
        if (m.text == "WATCHDOG=1") signs.push_back(m.at);
    ASSERT_GE(signs.size(), 3u);
    EXPECT_LE(signs.size(), 16u) << "more signs than the watchdog needs";
    for (std::size_t n = 1; n < signs.size(); ++n)
        EXPECT_LT(signs[n] - signs[n - 1], 2000ms) << "sign " << n << " came after the watchdog's interval";

    // A controller that stops answering: the status says the link is down.
    EXPECT_EQ(status_of(http_get(http, "/readyz", 3s)), 200);
    ::kill(frame.pid(), SIGUSR1);
    ASSERT_TRUE(manager.wait_for("STATUS=link NO", 10s)) << last_status(manager);
    // Not ready without the link, but the loop runs: healthy.
    const std::string ready = http_get(http, "/readyz", 3s);
    EXPECT_EQ(status_of(ready), 503) << ready;
    EXPECT_NE(ready.find("link NO"), std::string::npos) << ready;
    EXPECT_EQ(status_of(http_get(http, "/healthz", 3s)), 200);
    ::kill(frame.pid(), SIGUSR2);
    ASSERT_TRUE(manager.wait_for("STATUS=link YES", 10s)) << last_status(manager);

    program.signal(SIGTERM);
    EXPECT_TRUE(manager.wait_for("STOPPING=1", 3s));
    EXPECT_EQ(program.wait_for_exit(3s), 0) << program.error_output();
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.dir + "/SYSCLOSE.INF")) << "the exit state was not saved";
    const std::string log = program.error_output();
    EXPECT_NE(log.find("CONNECTED YES"), std::string::npos) << log;
    EXPECT_NE(log.find("CONNECTED NO"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

// SIGINT ends it the same orderly way; without a notification socket it
// runs all the same.
TEST(Headless, InterruptEndsItWithTheStateSaved) {
    Scratch scratch;
    SimulatorProcess frame(scratch.dir + "/frame");
    ASSERT_TRUE(frame.start());
    HeadlessProcess program(scratch.dir, {"--device=" + frame.link(), "/R=N"});
    ASSERT_TRUE(program.start());
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (program.error_output().find("CONNECTED YES") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    program.signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(3s), 0) << program.error_output();
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.dir + "/SYSCLOSE.INF"));
}

// A line that is not there at start is no reason to stop: the program is
// up with the link NO, and takes the line once it appears. Its log lines
// carry their priority where standard error is the journal.
TEST(Headless, MissingLineAtStartIsWaitedFor) {
    Scratch scratch;
    NotifyListener manager(scratch.dir + "/notify");
    const std::string link = scratch.dir + "/frame";
    // The journal's stream is the file standard error is written to.
    write_file(scratch.dir + "/stderr.txt", "");
    struct stat file {};
    ASSERT_EQ(::stat((scratch.dir + "/stderr.txt").c_str(), &file), 0);
    const std::string journal = "JOURNAL_STREAM=" + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
    HeadlessProcess program(scratch.dir, {"--device=" + link, "/R=N"}, {"NOTIFY_SOCKET=" + manager.path(), journal});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(manager.wait_for("READY=1", 10s)) << program.error_output();
    EXPECT_EQ(last_status(manager).rfind("link NO", 0), 0u) << last_status(manager);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(program.wait_for_exit(0ms), -1) << "it ended for want of its line: " << program.error_output();

    SimulatorProcess frame(link);
    ASSERT_TRUE(frame.start());
    ASSERT_TRUE(manager.wait_for("STATUS=link YES", 15s)) << last_status(manager) << "\n" << program.error_output();

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(3s), 0);
    const std::string log = program.error_output();
    EXPECT_NE(log.find("<6>started on " + link), std::string::npos) << log;
    EXPECT_NE(log.find("<4>cannot open the serial line " + link), std::string::npos) << log;
    EXPECT_NE(log.find("<6>CONNECTED YES"), std::string::npos) << log;
    for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
        if (log.find('\n', at) == std::string::npos) break;
        EXPECT_EQ(log[at], '<') << "a line without its priority: " << log.substr(at, log.find('\n', at) - at);
    }
}

// SIGHUP reads the configuration file again: a client the old allow-list
// refused is let in under the new one, and a change that needs a restart
// is named in the log and left for the next start.
TEST(Headless, HangupAppliesTheNewAllowList) {
    Scratch scratch;
    NotifyListener manager(scratch.dir + "/notify");
    const int port = free_loopback_port();
    const std::string config = scratch.dir + "/tmrterm.conf";
    const std::string common = "# the studio gateway\n--videohub=127.0.0.1:" + std::to_string(port) +
                               "\n\n--device=" + scratch.dir + "/no-line\n/R=N\n";
    write_file(config, common + "--allow=192.0.2.0/24\n/B=19200\n");
    HeadlessProcess program(scratch.dir, {"--config=" + config}, {"NOTIFY_SOCKET=" + manager.path()});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(manager.wait_for("READY=1", 10s)) << program.error_output();
    EXPECT_EQ(read_from_port(port, 64, 2s), "") << "a client from outside the allow-list was served";

    write_file(config, common + "--allow=127.0.0.1\n/B=9600\n");
    manager.received.clear();
    program.signal(SIGHUP);
    ASSERT_TRUE(manager.wait_for("RELOADING=1", 3s));
    ASSERT_TRUE(manager.wait_for("READY=1", 3s));
    EXPECT_NE(read_from_port(port, 64, 3s).find("PROTOCOL PREAMBLE:"), std::string::npos) << program.error_output();

    // A file that does not read keeps what runs.
    write_file(config, common + "--allow=127.0.0.1\n--allow=10.0.0.0/33\n");
    program.signal(SIGHUP);
    ASSERT_TRUE(manager.wait_for("READY=1", 3s));
    EXPECT_NE(read_from_port(port, 64, 3s).find("PROTOCOL PREAMBLE:"), std::string::npos);
    EXPECT_EQ(program.wait_for_exit(0ms), -1) << "a bad file read again ended the program";

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(3s), 0);
    const std::string log = program.error_output();
    EXPECT_NE(log.find("REFUSED, NOT ALLOWED"), std::string::npos) << log;
    EXPECT_NE(log.find("allow-list: 127.0.0.1"), std::string::npos) << log;
    EXPECT_NE(log.find("applied at the next start: /B"), std::string::npos) << log;
    EXPECT_NE(log.find(config + ":7: --allow=10.0.0.0/33"), std::string::npos) << log;
}

// A bad configuration keeps the program from starting, with status 2 and
// the line named; so does a bad option on the command line.
TEST(Headless, BadConfigurationDoesNotStart) {
    Scratch scratch;
    const std::string config = scratch.dir + "/tmrterm.conf";
    write_file(config, "--videohub=127.0.0.1\n# fine so far\n--videohbu=0.0.0.0\n");
    HeadlessProcess bad_line(scratch.dir, {"--config=" + config});
    ASSERT_TRUE(bad_line.start());
    EXPECT_EQ(bad_line.wait_for_exit(5s), 2);
    EXPECT_NE(bad_line.error_output().find(config + ":3: unknown option --videohbu=0.0.0.0"), std::string::npos)
        << bad_line.error_output();

    HeadlessProcess missing(scratch.dir, {"--config=" + scratch.dir + "/nowhere.conf"});
    ASSERT_TRUE(missing.start());
    EXPECT_EQ(missing.wait_for_exit(5s), 2);
    EXPECT_NE(missing.error_output().find("nowhere.conf: no such file"), std::string::npos) << missing.error_output();

    HeadlessProcess bad_option(scratch.dir, {"--bell=loud"});
    ASSERT_TRUE(bad_option.start());
    EXPECT_EQ(bad_option.wait_for_exit(5s), 2);
}

// The boxes of the start wait for no key where there is no keyboard: a
// missing exit state is said in the log, the frame's configuration is
// fetched (/F=Y) and its question answered as Enter would (no: the salvos
// it brings are kept apart in SALVO.001), and the program comes up.
TEST(Headless, StartsWithoutAnyoneAtTheKeys) {
    Scratch scratch;
    SimulatorProcess frame(scratch.dir + "/frame");
    ASSERT_TRUE(frame.start());
    NotifyListener manager(scratch.dir + "/notify");
    HeadlessProcess program(scratch.dir, {"--device=" + frame.link(), "/R=Y", "/F=Y", "/N=Y"},
                            {"NOTIFY_SOCKET=" + manager.path()});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(manager.wait_for("READY=1", 30s)) << program.error_output();
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.dir + "/SALVO.001"));
    EXPECT_FALSE(std::filesystem::exists(scratch.dir + "/SALVO.DAT")) << "the question was answered yes";
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.dir + "/status.ndf")) << "no server files with /N=Y";
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(3s), 0);
    EXPECT_NE(program.error_output().find("ERROR READING EXIT FILE"), std::string::npos) << program.error_output();
}
