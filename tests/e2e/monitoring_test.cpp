// Watching a real `measure --headless` run on the simulated unit, over
// loopback only: every output line reaches a real mosquitto broker once and
// in order, also across a broker restart (what is missing is exactly what
// the run says it dropped); /metrics scraped during the run parses with the
// Prometheus client's parser and follows the run; and a pretend service
// manager sees READY, STATUS, WATCHDOG pings that stop while the analysis
// thread stands still, and STOPPING.
#include "measure/headless/headless_options.h"
#include "tests/e2e/measure_run.h"

#include "loopback.h"
#include "mosquitto_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One message as the subscriber got it.
struct Message {
    std::string topic;
    // The run numbers its messages from 1 and counts dropped ones too, so a gap in the numbers
    // received shows how many went missing.
    uint64_t seq = 0;
    // "line" for a row of the print entry; for an event its name, such as "stream_stopped".
    std::string type;
    long long point = -1;    // lines: the row's point number
    std::string first_value; // lines: the first value as JSON text
    std::string text;        // events: their text
    std::string labels;      // lines: the labels of the values, joined by '|'
};

// Tests that use the broker call start() and subscribe_collector() before the run, so that the
// session exists when the first message is published, and read the messages back with collect()
// afterwards. The other tests leave the broker unstarted.
class MonitoringE2E : public MeasureE2E {
protected:
    // A channel streamed at 100 us (10000 rows a second), a print entry
    // writing every `every` rows its point number, value and moving average.
    std::string watched_config(int every, const std::string& items = "av1:0;ma1:2",
                               const std::string& free_megabytes = "1") const {
        // The output names have no folder and land in the test's folder because the program is
        // started there. With every = 100, the 10000 rows a second give about 100 lines a second.
        // A huge free_megabytes makes the free-disk stop strike.
        return write_config(
            "ENTRY_COMMON=\"watched run\" MEASUREMENT_INTERVAL=\"100\"\n"
            "LOG_FILENAME=\"debug.log\" RAW_DATA_FILENAME=\"raw.txt\"\n"
            "MIN_FREE_DISK_SPACE=\"" +
            folder.string() + ";" + free_megabytes +
            "\"\n"
            "ENTRY_CHANNEL=\"1\" NAME=\"ext 1\" UNIT=\"V\" TYPE=\"1\" ACTION=\"1\" MAV=\"10\"\n"
            "ENTRY_PRINT=\"Values\" FILENAME=\"out.txt\" CONDITION=\"5;" +
            std::to_string(every) + "\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"" + items + "\"\n");
    }
    std::vector<std::string> measure_arguments(double seconds) const {
        // The first argument is the file watched_config() or write_config() writes, so one of them
        // has to be called first; callers can ignore the path it returns.
        return {path("test.cfg"), "--headless", "--driver",           "sim", "--channels", "1",
                "--raw-data",     "2",          "--debug-level-file", "1",   "--duration", std::to_string(seconds)};
    }
    // The point numbers of out.txt's lines, in order.
    std::vector<long long> file_points() const {
        std::vector<long long> points;
        const std::vector<std::string> lines = crlf_lines(read_file(path("out.txt")));
        // The first two lines are not rows and are skipped; with fewer than three lines the result
        // is empty. stoll reads the leading number and stops at the tab after it.
        for (std::size_t i = 2; i < lines.size(); ++i)
            points.push_back(std::stoll(lines[i]));
        return points;
    }
    // The first value of out.txt's line for `point`.
    std::map<long long, std::string> file_values() const {
        std::map<long long, std::string> values;
        const std::vector<std::string> lines = crlf_lines(read_file(path("out.txt")));
        for (std::size_t i = 2; i < lines.size(); ++i) {
            const std::size_t tab = lines[i].find('\t');
            // For a line "500\t12\t11.5" the text between the two tabs is "12", stored under 500.
            // Without a second tab, the huge length is cut by substr to the rest of the line.
            const std::size_t next = lines[i].find('\t', tab + 1);
            values[std::stoll(lines[i])] = lines[i].substr(tab + 1, next - tab - 1);
        }
        return values;
    }

    // `count` messages of the persistent session "collector".
    std::vector<Message> collect(uint64_t count) {
        // -c with the same client id resumes the session made by subscribe_collector(), and -C
        // ends the subscriber after `count` messages, -W after 30 s at the latest. Python turns
        // each JSON payload into one line of seven tab-separated fields. The status of a pipeline
        // is that of its last command, so a subscriber that times out shows up as too few
        // messages, which is why callers compare the size.
        const CommandResult got = run_command(
            broker_.sub_command() + " -c -i collector -q 1 -t 'lab/#' -F '%t\t%p' -C " + std::to_string(count) +
            " -W 30 | " PYTHON
            " -c 'import json,sys\n"
            "for l in sys.stdin:\n"
            " t,p=l.rstrip(\"\\n\").split(\"\\t\",1)\n"
            " d=json.loads(p)\n"
            " v=list(d.get(\"values\",{}).values())\n"
            " print(t,d[\"seq\"],d[\"type\"],d.get(\"point\",-1),json.dumps(v[0]) if v else \"\",d.get(\"text\",\"\"),"
            "\"|\".join(d.get(\"values\",{}).keys()),sep=\"\\t\")'");
        // EXPECT and ADD_FAILURE are used here since the ASSERT macros return without a value and
        // so do not compile in a function that returns one.
        EXPECT_EQ(got.status, 0) << got.output;
        std::vector<Message> messages;
        std::istringstream lines(got.output);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> f;
            std::size_t from = 0;
            // Empty fields must be kept, as an event has no first value and a line has no text;
            // splitting by skipping runs of tabs would shift the later fields.
            for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                f.push_back(line.substr(from, tab - from));
            // What follows the last tab is the seventh field, the labels, which is empty for
            // events.
            f.push_back(line.substr(from));
            // A tab or line break inside a text would change the number of fields; such a line is
            // reported and left out before f[6] is read.
            if (f.size() != 7) {
                ADD_FAILURE() << "odd line from the subscriber: " << line;
                continue;
            }
            messages.push_back({f[0], std::stoull(f[1]), f[2], std::stoll(f[3]), f[4], f[5], f[6]});
        }
        return messages;
    }

    // -E ends the subscriber as soon as the broker has confirmed the subscription, without waiting
    // for messages. From then on the broker stores QoS 1 messages for the absent client until
    // collect() comes back for them.
    void subscribe_collector() {
        // A persistent session that exists before anything is published:
        // the broker keeps every message for it, across its own restart too.
        const CommandResult subscribed = run_command(broker_.sub_command() + " -c -i collector -q 1 -t 'lab/#' -E");
        ASSERT_EQ(subscribed.status, 0) << subscribed.output;
    }

    // The prefix has to lie under "lab/", since the collector's session is subscribed to 'lab/#';
    // the topics the tests expect begin with it as well.
    std::vector<std::string> with_mqtt(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--mqtt", broker_.address(), "--mqtt-topic", "lab/unit1"});
        return arguments;
    }

    // GoogleTest builds a new fixture for each test, so no session or message carries over from
    // one test to the next.
    MosquittoBroker broker_;
};

// "MQTT: N messages dropped in this run", or 0 when the run says none.
uint64_t dropped_in(const MeasureRun& run) {
    // The match refers to the characters of run.out instead of copying them, which works because
    // the caller's run outlives this function.
    std::smatch match;
    const std::regex dropped("MQTT: ([0-9]+) messages dropped in this run");
    return std::regex_search(run.out, match, dropped) ? std::stoull(match[1]) : 0;
}

// out.txt is the reference: its rows, in file order, must be the messages between the start and
// the stop event. Two seconds at about 100 lines a second give roughly 200 rows, well above the
// 100 demanded.
TEST_F(MonitoringE2E, EveryOutputLineReachesTheBrokerOnceInOrderBetweenStartAndStop) {
    ASSERT_TRUE(broker_.start());
    subscribe_collector();
    watched_config(100);
    // The local variable `run` already hides the member function in its own initializer, so the
    // call needs this->.
    const MeasureRun run = this->run(with_mqtt(measure_arguments(2.0)));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.printed("MQTT broker " + broker_.address() + " connected")) << run.out;
    EXPECT_EQ(dropped_in(run), 0u) << run.out;

    const std::vector<long long> points = file_points();
    ASSERT_GT(points.size(), 100u);
    const std::map<long long, std::string> values = file_values();
    // Two more than the rows: one message for the start event and one for the stop event.
    const std::vector<Message> got = collect(points.size() + 2);
    ASSERT_EQ(got.size(), points.size() + 2);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].seq, i + 1) << "message " << i;
    EXPECT_EQ(got.front().topic, "lab/unit1/event/stream_started");
    EXPECT_EQ(got.back().topic, "lab/unit1/event/stream_stopped");
    EXPECT_EQ(got.back().text, "Measurement stopped");
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Message 0 is the start event, so row i of the file is message i + 1, with sequence
        // number i + 2.
        const Message& line = got[i + 1];
        ASSERT_EQ(line.topic, "lab/unit1/line/Values");
        ASSERT_EQ(line.point, points[i]) << "line " << i;
        // The file has the value with no decimals; the sample is a whole number.
        EXPECT_EQ(line.first_value, values.at(points[i])) << "line " << i;
    }
}

// The config asks for av1 twice and for a constant, so that two values of the same kind would
// share a label if the second did not get " (2)" added. As labels are the keys of a JSON object,
// equal ones would leave a single value.
TEST_F(MonitoringE2E, AProgramStopIsTheStopEventsTextAndEveryValueHasALabelOfItsOwn) {
    ASSERT_TRUE(broker_.start());
    subscribe_collector();
    // No disk has this much room: the first block stops the measurement.
    watched_config(100, "av1:0;ma1:2;av1:1;7", "2000000000");
    const MeasureRun run = this->run(with_mqtt(measure_arguments(5.0)));
    ASSERT_EQ(run.status, headless_exit_stopped_by_program) << run.out << run.err;
    const std::vector<long long> points = file_points();
    ASSERT_FALSE(points.empty());
    const std::vector<Message> got = collect(points.size() + 2);
    ASSERT_EQ(got.size(), points.size() + 2);
    // Message 1 is the first row, right after the start event.
    EXPECT_EQ(got[1].labels,
              "ext 1 [V] (actual value)|ext 1 [V] (moving average)|ext 1 [V] (actual value) (2)|constant 7");
    EXPECT_EQ(got.back().type, "stream_stopped");
    // rfind with position 0 tries the start of the text alone, so a result of 0 means "begins
    // with". The rest of the text holds the measured free space, which varies from run to run.
    EXPECT_EQ(got.back().text.rfind(
                  "MEASUREMENT STOPPED BY PROGRAM, as free disk space of " + folder.string() + " is only ", 0),
              0u)
        << got.back().text;
    EXPECT_TRUE(run.printed(got.back().text)) << "the event's text is not the message list's";
}

// The sequence numbers tie three counts together: the rows in out.txt plus two events are what was
// handed over, the gaps are what is missing, and the gaps must equal the number the run itself
// reports.
TEST_F(MonitoringE2E, ABrokerRestartMidRunLosesNothingBeyondWhatTheRunCountsAsDropped) {
    ASSERT_TRUE(broker_.start());
    subscribe_collector();
    watched_config(10); // 1000 lines a second: the queue of 1024 overflows while the broker is away
    // The program runs in the background here, so that the test can stop and start the broker
    // meanwhile; finish() then waits for its end.
    RunningProgram measure(MEASURE_BINARY, with_mqtt(measure_arguments(4.5)), folder.string());
    std::this_thread::sleep_for(1200ms);
    broker_.stop();
    // Two seconds without a broker mean about 2000 lines, nearly twice what the queue holds. After
    // 1.2 s + 2 s, about 1.3 s of the 4.5 s run remain for connecting again.
    std::this_thread::sleep_for(2000ms);
    ASSERT_TRUE(broker_.start());
    const MeasureRun run = measure.finish();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.printed("connection lost; connecting again")) << run.out;
    const uint64_t dropped = dropped_in(run);
    EXPECT_GT(dropped, 0u) << "the broker was away longer than the queue lasts\n" << run.out;

    const std::vector<long long> points = file_points();
    const uint64_t handed_over = points.size() + 2;
    // Both numbers are unsigned, so without this check the subtraction below could wrap round to a
    // huge message count.
    ASSERT_GT(handed_over, dropped);
    const std::vector<Message> got = collect(handed_over - dropped);
    ASSERT_EQ(got.size(), handed_over - dropped);
    uint64_t last = 0, missing = 0;
    for (const Message& message : got) {
        // Strictly rising numbers rule out both a repeated message and a swapped pair.
        ASSERT_GT(message.seq, last) << "a message arrived twice or out of order";
        // A jump from 2 to 5 adds 5 - 2 - 1 = 2, for the messages 3 and 4. With `last` starting at
        // 0, a lost message 1 is counted too.
        missing += message.seq - last - 1;
        last = message.seq;
        if (message.type == "line") {
            // Number 1 is the start event, so the rows have the numbers 2 to points.size() + 1,
            // and row number s stands at points[s - 2]. The check keeps that index within the
            // vector.
            ASSERT_LE(message.seq - 1, points.size());
            EXPECT_EQ(message.point, points[message.seq - 2]) << "seq " << message.seq;
        }
    }
    // Messages dropped at the very end leave no gap before a later one, so they are added here:
    // with 4000 handed over and 3990 the last received, 10 more are missing.
    missing += handed_over - last;
    EXPECT_EQ(missing, dropped);
    // The stop event comes last, unless the queue was still full at the end.
    if (last == handed_over) {
        EXPECT_EQ(got.back().topic, "lab/unit1/event/stream_stopped");
    }
}

// The exposition's samples as the parser read them: "name{labels}" -> value.
std::map<std::string, double> parse_metrics(const std::string& text) {
    // The text goes to the checker's standard input, and it prints a line of name, labels and
    // value, separated by tabs, for each sample.
    const CommandResult parsed = run_command(CHECK_EXPOSITION, text);
    EXPECT_EQ(parsed.status, 0) << parsed.output;
    std::map<std::string, double> samples;
    std::istringstream lines(parsed.output);
    std::string name, labels, value;
    // The first two reads stop at a tab, the third at the line end, and && keeps them in this
    // order. A sample without labels gets a key ending in "{}", as the lookups in the test expect.
    while (std::getline(lines, name, '\t') && std::getline(lines, labels, '\t') && std::getline(lines, value))
        samples[name + "{" + labels + "}"] = std::stod(value);
    return samples;
}

TEST_F(MonitoringE2E, MetricsScrapedDuringTheRunParseAndFollowIt) {
    watched_config(100);
    const uint16_t port = free_port();
    std::vector<std::string> arguments = measure_arguments(3.0);
    arguments.insert(arguments.end(), {"--metrics", "127.0.0.1:" + std::to_string(port)});
    RunningProgram measure(MEASURE_BINARY, arguments, folder.string());
    std::string first;
    for (int i = 0; i < 100 && status_of(first) != 200; ++i) {
        std::this_thread::sleep_for(20ms);
        first = http_get(port, "/metrics");
    }
    std::this_thread::sleep_for(1000ms);
    const std::string early = http_get(port, "/metrics");
    std::this_thread::sleep_for(1000ms);
    const std::string late = http_get(port, "/metrics");
    const std::string status = http_get(port, "/status");
    const MeasureRun run = measure.finish();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_EQ(status_of(early), 200);
    ASSERT_EQ(status_of(late), 200);

    const std::map<std::string, double> a = parse_metrics(body_of(early));
    const std::map<std::string, double> b = parse_metrics(body_of(late));
    EXPECT_EQ(b.at("measure_run_state_code{}"), 30);
    EXPECT_EQ(b.at("measure_run_state_info{state=streaming}"), 1);
    EXPECT_GT(a.at("measure_rows_worked_up_total{}"), 0);
    EXPECT_GT(b.at("measure_rows_worked_up_total{}"), a.at("measure_rows_worked_up_total{}") + 5000);
    EXPECT_GT(b.at("measure_blocks_worked_up_total{}"), a.at("measure_blocks_worked_up_total{}"));
    EXPECT_EQ(b.at("measure_values_lost_total{}"), 0);
    EXPECT_TRUE(b.count("measure_channel_value{channel=1,name=ext 1,unit=V}"));
    EXPECT_TRUE(b.count("measure_channel_jumps_total{channel=1,name=ext 1}"));
    // Bytes of every file grow with the run and stay within what reached the
    // disk; the info series names the file of each index.
    const auto bytes_of = [](const std::map<std::string, double>& metrics, const std::string& file,
                             const std::string& role) {
        const std::string info = "measure_file_info{file=" + file + ",index=";
        for (const auto& [key, value] : metrics) {
            if (key.rfind(info, 0) != 0 || key.find(",role=" + role + "}") == std::string::npos) continue;
            const std::string index = key.substr(info.size(), key.find(',', info.size()) - info.size());
            const std::string figure = "measure_file_written_bytes_total{index=" + index + ",role=" + role + "}";
            return metrics.count(figure) ? metrics.at(figure) : -1.0;
        }
        return -1.0;
    };
    for (const auto& [file, role] :
         {std::pair<std::string, std::string>{"out.txt", "output"}, {"raw.txt", "raw_data"}, {"debug.log", "debug"}}) {
        EXPECT_GT(bytes_of(b, file, role), 0) << file;
    }
    EXPECT_GT(bytes_of(b, "out.txt", "output"), bytes_of(a, "out.txt", "output"));
    EXPECT_LE(bytes_of(b, "raw.txt", "raw_data"), static_cast<double>(std::filesystem::file_size(path("raw.txt"))));
    EXPECT_TRUE(b.count("measure_free_disk_space_info{index=0,path=" + folder.string() + "}"));
    EXPECT_GT(b.at("measure_free_disk_space_bytes{index=0}"), 1e6);

    const CommandResult json = run_command(PYTHON
                                           " -c 'import json,sys; d=json.load(sys.stdin); "
                                           "print(d[\"rows_worked_up\"] > 0)'",
                                           body_of(status));
    EXPECT_EQ(json.output, "True\n") << body_of(status);
}

// The service manager's side: a datagram socket named in NOTIFY_SOCKET.
class PretendServiceManager {
public:
    explicit PretendServiceManager(const std::string& path) {
        // SOCK_CLOEXEC keeps the programs the test starts from inheriting this socket.
        socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() writes no terminating zero; the zeroed address and the byte left free supply it.
        // A path longer than the field is cut, so the test folder's path has to be short.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // The result is kept for the test to assert, since a constructor cannot report it by a
        // return value.
        bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PretendServiceManager() { close(socket_); }
    bool bound() const { return bound_; }
    // The next message, "" when none comes within `wait`.
    std::string next(std::chrono::milliseconds wait) {
        pollfd ready{socket_, POLLIN, 0};
        // A timeout (0) and a poll error (negative) both give the empty string, so a caller cannot
        // tell them apart.
        if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return "";
        char buffer[4096];
        // On a datagram socket one recv takes exactly one message, so messages sent close together
        // are not merged; one longer than the buffer would be cut.
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

private:
    int socket_ = -1;
    bool bound_ = false;
};

// The time of each message is noted on arrival, and the longest gap between two pings is taken as
// the stand-still. It must be nearly as long as the 2 s stall, with pings on both sides of it.
TEST_F(MonitoringE2E, WatchdogPingsStopWhileTheAnalysisThreadStandsStill) {
    watched_config(100);
    // The socket must be bound before the program starts, or its READY message would have nowhere
    // to go.
    PretendServiceManager manager(path("notify"));
    ASSERT_TRUE(manager.bound());
    RunOptions service;
    service.environment = {{"NOTIFY_SOCKET", path("notify")},
                           {"WATCHDOG_USEC", "300000"},
                           // The analysis thread stands still for 2 s after 1.5 s.
                           {"MEASURE_TEST_STALL_ANALYSIS", "1500,2000"}};
    RunningProgram measure(MEASURE_BINARY, measure_arguments(5.0), folder.string(), service);
    struct Heard {
        std::chrono::steady_clock::time_point when;
        std::string text;
    };
    std::vector<Heard> heard;
    // The loop normally ends at STOPPING; the 15 s are the limit for a 5 s run that does not send
    // it.
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        std::string message = manager.next(200ms);
        if (!message.empty()) heard.push_back({std::chrono::steady_clock::now(), message});
        if (!heard.empty() && heard.back().text.find("STOPPING=1") != std::string::npos) break;
    }
    const MeasureRun run = measure.finish();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().text, "READY=1\nSTATUS=streaming: 0 rows, 0 values lost");
    EXPECT_NE(heard.back().text.find("STOPPING=1"), std::string::npos) << heard.back().text;

    // The pings: some before the stand-still, a silence as long as it, and again after.
    std::vector<std::chrono::steady_clock::time_point> pings;
    bool status_with_rows = false;
    for (const Heard& h : heard) {
        // A search within the text, since one message may hold several lines, as the first one
        // does with READY and STATUS.
        if (h.text.find("WATCHDOG=1") != std::string::npos) pings.push_back(h.when);
        status_with_rows =
            status_with_rows || std::regex_search(h.text, std::regex("STATUS=streaming: [1-9][0-9]* rows"));
    }
    EXPECT_TRUE(status_with_rows);
    // This also ensures that pings[1] and pings[0] exist for the search for the longest gap, which
    // starts at index 1.
    ASSERT_GE(pings.size(), 4u);
    std::size_t longest = 1;
    // `longest` is the index of the ping that ends the gap, and so also the number of pings before
    // it. Pings at 0, 100, 200, 2200 and 2300 ms give longest = 3 and a silence of 2000 ms.
    for (std::size_t i = 1; i < pings.size(); ++i)
        if (pings[i] - pings[i - 1] > pings[longest] - pings[longest - 1]) longest = i;
    const auto silence = pings[longest] - pings[longest - 1];
    // The 300 ms below the 2 s stall allow for a ping sent shortly after it begins and for delays
    // in receiving.
    EXPECT_GE(silence, 1700ms) << "the watchdog was fed while the analysis stood still";
    EXPECT_GE(longest, 3u) << "too few pings before the stand-still";
    // The ping at `longest` ends the silence; at least one more has to follow it, so that the
    // pings are seen to go on.
    EXPECT_LT(longest + 1, pings.size()) << "no pings after the stand-still";
}

// A service manager that never reads its socket: the queue is full after a
// few pings, and the run still ends when its time is up.
TEST_F(MonitoringE2E, AnUnreadServiceManagerSocketDoesNotHoldTheStop) {
    watched_config(100);
    PretendServiceManager manager(path("notify"));
    ASSERT_TRUE(manager.bound());
    RunOptions service;
    service.environment = {{"NOTIFY_SOCKET", path("notify")}, {"WATCHDOG_USEC", "20000"}};
    std::vector<std::string> arguments = measure_arguments(1.0);
    arguments.insert(arguments.end(), {"--request-interval", "5"}); // a ping every 10 ms
    RunningProgram measure(MEASURE_BINARY, arguments, folder.string(), service);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (measure.running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(measure.running()) << "the run did not end while the service manager read nothing";
    const MeasureRun run = measure.finish();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(manager.next(100ms).empty()) << "the first messages arrived";
}

// With no broker there the run ends when its time is up, not seconds later.
TEST_F(MonitoringE2E, NoBrokerDoesNotHoldUpTheEnd) {
    watched_config(100);
    std::vector<std::string> arguments = measure_arguments(0.5);
    arguments.insert(arguments.end(), {"--mqtt", "127.0.0.1:" + std::to_string(free_port())});
    const MeasureRun run = this->run(arguments);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_LT(run.seconds, 1.5) << "the end waited for a broker that is not there";
}

// A bad command line value gives the usage status and a bad configuration value the failed-start
// status, and the error text must name the place the value came from.
TEST_F(MonitoringE2E, BadMonitoringValuesAreRefusedBeforeTheRunStarts) {
    struct Case {
        std::vector<std::string> extra;
        std::string config_line;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {{"--metrics", "99999"}, "", headless_exit_usage, "--metrics: metrics port"},
        {{"--mqtt-topic", "lab/#"}, "", headless_exit_usage, "--mqtt-topic: MQTT topic prefix"},
        {{}, "METRICS_ADDRESS=\"lab-pc:9100\"", headless_exit_start_failed, "METRICS_ADDRESS of the configuration"},
        {{}, "MQTT_BROKER=\"host:0\"", headless_exit_start_failed, "MQTT_BROKER of the configuration"},
    };
    for (const Case& c : cases) {
        // The file is written anew for each case, so a bad line of one case does not reach the
        // next. The configuration is otherwise valid, leaving the value under test as the reason
        // for the refusal.
        write_config("ENTRY_COMMON=\"bad\" " + c.config_line + "\nENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n");
        std::vector<std::string> arguments = measure_arguments(0.5);
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const MeasureRun result = run(arguments);
        EXPECT_EQ(result.status, c.status) << c.said;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
    // A port that is taken is said, and the run does not start.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, which lets the system choose a free port; getsockname() below
    // reads back which one it took.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<std::string> arguments = measure_arguments(0.5);
    arguments.insert(arguments.end(), {"--metrics", std::to_string(ntohs(address.sin_port))});
    const MeasureRun taken = run(arguments);
    // The listener is closed after the run has ended, as closing it sooner would free the port and
    // let the program start.
    close(listener);
    EXPECT_EQ(taken.status, headless_exit_start_failed) << taken.out;
    EXPECT_FALSE(taken.err.empty());
    EXPECT_FALSE(taken.printed("Meas. started"));
}

} // namespace
