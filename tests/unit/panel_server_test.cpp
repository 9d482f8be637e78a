// The panel's HTTP server through the loopback interface, as hostile and honest clients
// meet it: each limit with its answer, an honest request answered during the abuse, and
// the memory afterwards. The server's times are shortened so that the slow clients finish
// quickly; the limits themselves are the production ones.

#include "case_name.h"

#include "child_process.h"
#include "loopback_client.h"
#include "served_panel.h"
#include <bobbin/http/limits.h>
#include <bobbin/journal/entry.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/line_link.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using loopback::Client;
using loopback::request;
using nlohmann::json;
namespace fs = std::filesystem;
namespace limits = panel::limits;

// Long enough for a loaded machine to answer anything honest.
constexpr auto kAnswer = 10s;

// Tests derive their pauses from these fields instead of repeating the numbers. The slow-header
// test also sleeps 3 x 100 ms while its requests are still open, so the request time has to stay
// well above that.
const panel::ServerTimes kShortTimes { 1000ms, 2000ms, 3000ms };

// The demo project copied into a folder of its own, before the panel is served on it.
struct DemoCopy {
    sim::TempFolder folder;
    DemoCopy() { fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(), fs::copy_options::recursive); }
};

// The order of the bases matters. Bases are built in the order written, so the demo project is
// already copied when loopback::ServedPanel receives folder.path(), and they are destroyed in
// reverse, so the served panel ends before the folder object does.
struct ServedPanel : DemoCopy, loopback::ServedPanel {
    // The cap on connections is passed on only when a test needs a small pool, as the pool test
    // does with 48.
    explicit ServedPanel(std::optional<std::size_t> connections = {})
        : loopback::ServedPanel(folder.path(), fs::path(BOBBIN_SOURCE_DIR) / "web",
            panel::ServerOptions { {}, {}, kShortTimes, connections }, kAnswer)
    {
        // ASSERT_TRUE cannot stand in a constructor because it returns from the function, so a
        // failed start is recorded here and the test body still runs.
        EXPECT_TRUE(started);
    }

    // An honest request on a connection of its own.
    std::optional<loopback::Response> state() const
    {
        // The optional tells only whether an answer arrived within kAnswer. A caller that needs a
        // particular status has to look at it as well.
        return loopback::exchange(port, request("GET", "/api/state", port), kAnswer);
    }
};

// GoogleTest builds a fresh fixture for each test, so connections, armed faults and variables of
// one test never reach the next one.
struct PanelServer : ::testing::Test {
    ServedPanel panel;
    int port() const { return panel.port; }
};

std::string errorOf(const loopback::Response& response)
{
    // With false as its third argument the parser returns a discarded value instead of throwing.
    // That value is no object, so a body that is not JSON yields an empty string and the caller's
    // comparison fails with a readable message. A missing "error" key ends the same way.
    auto body = json::parse(response.body, nullptr, false);
    return body.is_object() ? body.value("error", "") : "";
}

// One bad request and the answer expected for it. The request is a function of the port because
// the parameters are made before any panel runs, while the port is known only once the fixture has
// started its server.
struct Hostile {
    const char* name;
    std::function<std::string(int port)> text;
    int status;
    // A part of the message that names the limit.
    const char* names;
    // Whether the server must close the connection after its answer.
    bool closes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Hostile. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Hostile& hostile, std::ostream* out)
{
    *out << hostile.name;
}

struct PanelServerRefuses : PanelServer, ::testing::WithParamInterface<Hostile> { };

TEST_P(PanelServerRefuses, WithAStatusAndAShortJsonMessage)
{
    auto const& hostile = GetParam();
    auto client = Client::connect(port());
    ASSERT_TRUE(client);
    // The result is deliberately left unchecked. For an oversized request the server may answer
    // and close before everything is written, so sending can fail although the refusal is there to
    // be read.
    client->send(hostile.text(port()));
    auto answer = client->receive(kAnswer);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, hostile.status);
    auto message = errorOf(*answer);
    EXPECT_NE(message.find(hostile.names), std::string::npos) << answer->body;
    EXPECT_LT(answer->body.size(), 400u) << "a refusal quotes only a little of what was wrong";
    // A case with false here says nothing about the connection afterwards: whether it stays open
    // is not checked.
    if (hostile.closes) {
        EXPECT_TRUE(client->closes(kAnswer));
    }
    ASSERT_TRUE(panel.state()) << "the panel still answers";
}

// A chunked POST of the tick with `chunks` as its body.
std::string chunkedPost(int port, const std::string& chunks)
{
    // The headers end here and `chunks` follows untouched, so the caller supplies the chunk sizes,
    // the closing zero chunk, any trailer fields and the final blank line.
    return "POST /api/tick HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

std::string nested(int depth)
{
    // The surrounding object counts as a level of its own: nested(1) is {"key":[]}, two levels
    // deep, so nested(32) reaches 33 and is the first depth beyond a limit of 32. With 30000 the
    // text is 2 x 30000 + 8 = 60,008 bytes, still below the body limit of 65536, so it is the
    // depth that gets refused and not the size.
    return "{\"key\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Each case is built to cross one limit while staying inside the others, since otherwise a
// different check could answer first. That is why values meant to fail as values have about 60,000
// characters, less than the 65536 bytes a body may have.
INSTANTIATE_TEST_SUITE_P(Limits, PanelServerRefuses,
    ::testing::Values(
        Hostile { "deep nesting", [](int port) { return request("POST", "/api/press", port, nested(30000)); },
            400, "deeper than 32", false },
        Hostile { "nesting one level too deep",
            [](int port) { return request("POST", "/api/press", port, nested(32)); }, 400, "deeper than 32",
            false },
        Hostile { "a 50 MB body announced",
            [](int port) {
                // The length announced is 50 x 1,048,576 = 52,428,800 bytes, but only about
                // 100,000 are sent and the rest never follows. A server that waited for the whole
                // body would run into its request time instead of answering 413.
                return "POST /api/alarminfo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                    + "\r\nContent-Type: application/json\r\nContent-Length: "
                      "52428800\r\n\r\n{\"event\":\"symbol\","
                      "\"name\":\""
                    + std::string(100000, 'x');
            },
            413, "longer than 65536 bytes", true },
        Hostile { "a chunked body beyond the limit",
            [](int port) {
                // 40000 is 9c40 in hexadecimal, the chunk size written below. Each chunk alone
                // fits into 65536 bytes and only their sum, 80,000, does not, so the server has to
                // add up the chunks as they come.
                std::string chunk(40000, 'x');
                return "POST /api/press HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                    + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n9c40\r\n"
                    + chunk + "\r\n9c40\r\n" + chunk + "\r\n0\r\n\r\n";
            },
            413, "longer than 65536 bytes", true },
        Hostile { "headers beyond 8 KB",
            [](int port) {
                // This one field is longer than the 8192 bytes allowed for all headers together,
                // and the request is otherwise complete and valid.
                return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                    + "\r\nX-Padding: " + std::string(9000, 'p') + "\r\n\r\n";
            },
            431, "8192 bytes", true },
        Hostile { "a POST without a body",
            [](int port) { return request("POST", "/api/tick", port, "", "application/json"); }, 400,
            "no body", false },
        Hostile { "a text beyond 1024 characters",
            [](int port) {
                // One character more than the 1024 allowed. The body as a whole is only slightly
                // longer, far from the body limit.
                return request("POST", "/api/alarminfo", port,
                    "{\"event\":\"symbol\",\"name\":\"" + std::string(1025, 's') + "\"}");
            },
            400, "at most 1024 characters", false },
        Hostile { "a large value where a number belongs",
            [](int port) {
                // The digits stand in quotes, so the value is a string and is refused for its
                // type. The size check in the test then makes sure that the 60,000 digits are not
                // quoted back.
                return request("POST", "/api/press", port, "{\"key\":\"" + std::string(60000, '9') + "\"}");
            },
            400, "'key' must be an integer", false },
        Hostile { "a large value where an Integer belongs",
            [](int port) {
                // The type is given and the value is again a string of digits, this time one that
                // no 16-bit Integer could hold. The message has to state the range without
                // repeating the value.
                return request("POST", "/api/variable", port,
                    R"({"name":"parameter<.aufloesung>","type":"Integer","value":")" + std::string(60000, '9')
                        + "\"}");
            },
            400, "'value' must be an integer from -32768 to 32767", false },
        Hostile { "a large unknown field name",
            [](int port) {
                // Here the name itself is the large part. A message that quoted the unknown field
                // in full would break the 400-byte bound on the answer.
                return request("POST", "/api/tick", port, "{\"" + std::string(60000, 'f') + "\":1}");
            },
            400, "unknown field", false },
        Hostile { "a media type that only starts like JSON",
            [](int port) { return request("POST", "/api/tick", port, "{}", "application/jsonx"); }, 400,
            "Content-Type: application/json", false },
        Hostile { "OPTIONS", [](int port) { return request("OPTIONS", "/api/state", port); }, 405,
            "takes GET", false },
        Hostile { "an empty path segment", [](int port) { return request("GET", "//api/state", port); }, 404,
            "//api/state", false },
        Hostile { "a path that climbs", [](int port) { return request("GET", "/project/../x.png", port); },
            400, "'..'", false },
        Hostile { "an escaped climb",
            [](int port) { return request("GET", "/project/%2e%2e/%2E%2E/etc/passwd.png", port); }, 400,
            "'..'", false },
        Hostile { "a foreign host",
            [](int port) {
                // The host name has 5000 characters, which keeps the headers below 8192 bytes, so
                // the check of the host answers with 403 rather than the header limit with 431.
                return "GET /api/state HTTP/1.1\r\nHost: " + std::string(5000, 'h')
                    + ".example:" + std::to_string(port) + "\r\n\r\n";
            },
            403, "loopback", false },
        Hostile { "not HTTP",
            [](int) { return std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\r\n\r\n", 13); }, 400,
            "not an HTTP request", true },
        Hostile { "a trailer field of 70,000 bytes",
            [](int port) {
                // The body is a valid "{}" followed by the zero chunk, and only the field after it
                // is too long. Trailer fields thus have a limit of their own, which applies
                // although the body has already ended.
                return chunkedPost(
                    port, "2\r\n{}\r\n0\r\nX-Trailer: " + std::string(70000, 't') + "\r\n\r\n");
            },
            431, "trailer fields take more than 8192 bytes", true },
        Hostile { "a chunk extension of 300,000 bytes",
            [](int port) {
                // The chunk announces two bytes, but the line that carries the size runs on for
                // 300,000 characters. The length of that line is what gets refused, before any
                // chunk data is reached.
                return chunkedPost(port, "2;" + std::string(300000, 'e') + "\r\n{}\r\n0\r\n\r\n");
            },
            431, "a chunk line", true },
        Hostile { "chunk extensions beyond the body's limit",
            [](int port) {
                // Each round adds one byte of body but 4,007 bytes on the wire, so twenty rounds
                // come to 80,140 bytes while the decoded body is just 22 bytes: twenty spaces and
                // "{}". The limit of 65536 has to count the extensions too, and no single line is
                // long enough to be refused as a chunk line with 431.
                std::string chunks;
                for (int i = 0; i < 20; ++i)
                    chunks += "1;" + std::string(4000, 'e') + "\r\n \r\n";
                return chunkedPost(port, chunks + "2\r\n{}\r\n0\r\n\r\n");
            },
            413, "chunk extensions included", true },
        Hostile { "a resize to a height no Single holds",
            [](int port) {
                // 1e39 is an ordinary double but lies above the largest single-precision number,
                // about 3.4e38. Converting it first and checking afterwards would be too late.
                return request(
                    "POST", "/api/container", port, R"({"event":"resize","height":1e39,"width":100})");
            },
            400, "'height' must be a length", false },
        Hostile { "Transfer-Encoding folded onto a second line",
            [](int port) {
                // The value stands on a continuation line that begins with a space. A reader that
                // joins the lines sees a chunked body and one that does not sees an empty header,
                // and the two would disagree about where the request ends. So it is refused rather
                // than interpreted.
                return "POST /api/tick HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                    + "\r\nContent-Type: application/json\r\nTransfer-Encoding:\r\n "
                      "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
            },
            400, "obsolete line folding", true },
        Hostile { "a transfer coding under chunked",
            [](int port) {
                // The chunks are well formed and the list ends in chunked, so the only reason for
                // the 501 is the additional coding named before it.
                return "POST /api/tick HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                    + "\r\nContent-Type: application/json\r\nTransfer-Encoding: gzip, "
                      "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
            },
            501, "only the transfer coding chunked", true },
        Hostile { "two Host headers",
            [](int port) {
                // The first Host is the right one. A server that simply took the first of the two
                // would answer 200 here.
                return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                    + "\r\nHost: attacker.example\r\n\r\n";
            },
            400, "more than one Host", true },
        Hostile { "no Host header", [](int) { return std::string("GET /api/state HTTP/1.1\r\n\r\n"); }, 400,
            "names no Host", true },
        Hostile { "a POST from a page of another origin",
            [](int port) {
                // The new header goes right behind the request line: find() gives the first line
                // end and + 2 steps over it. Without the added Origin the same tick is answered
                // with 200.
                auto text = request("POST", "/api/tick", port, "{}");
                return text.insert(text.find("\r\n") + 2, "Origin: http://attacker.example\r\n");
            },
            403, "another origin", true }),
    printedName);

TEST_F(PanelServer, WrongMethodNamesTheMethodsAllowed)
{
    // The Allow header is compared as a whole string, so the order and the separator of "GET,
    // HEAD" count as well.
    for (auto [method, path, allow] : { std::tuple { "OPTIONS", "/api/state", "GET" },
             std::tuple { "GET", "/api/press", "POST" }, std::tuple { "DELETE", "/index.html", "GET, HEAD" },
             std::tuple { "POST", "/api/events", "GET" } }) {
        auto answer = loopback::exchange(port(), request(method, path, port(), ""), kAnswer);
        ASSERT_TRUE(answer) << method << ' ' << path;
        EXPECT_EQ(answer->status, 405) << method << ' ' << path;
        EXPECT_EQ(answer->header("Allow"), allow) << method << ' ' << path;
    }
}

TEST_F(PanelServer, SlowHeadersGet408AndAreClosedWhileHonestRequestsAreAnswered)
{
    std::vector<Client> slow;
    for (int i = 0; i < 60; ++i) {
        auto client = Client::connect(port(), "127.0.1." + std::to_string(1 + i));
        ASSERT_TRUE(client);
        client->send("GET /api/state HTTP/1.1\r\n");
        slow.push_back(std::move(*client));
    }
    // They go on sending a header line now and then, never the end of the headers.
    for (int round = 0; round < 3; ++round) {
        // Three rounds take about 300 ms, so all of this happens before the request time is over
        // and the honest requests really run beside sixty unfinished ones.
        std::this_thread::sleep_for(100ms);
        for (auto& client : slow)
            client.send("X-Slow: 1\r\n");
        ASSERT_TRUE(panel.state()) << "an honest request is answered beside them";
    }
    // The clients are read one after another, but their times run in parallel and the answers wait
    // in the sockets. The loop therefore takes about one request time and not sixty.
    for (auto& client : slow) {
        auto answer = client.receive(kAnswer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 408);
        EXPECT_TRUE(client.closes(kAnswer));
    }
}

TEST_F(PanelServer, IdleKeptAliveConnectionIsClosedAndABusyOneIsNot)
{
    auto client = Client::connect(port());
    ASSERT_TRUE(client);
    for (int i = 0; i < 4; ++i) {
        // Each pause is shorter than the idle time, their sum longer.
        std::this_thread::sleep_for(kShortTimes.idle / 3);
        ASSERT_TRUE(client->send(request("GET", "/api/state", port())));
        auto answer = client->receive(kAnswer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    // From here on the client sends nothing more, so the idle time finally runs out. The wait of
    // kAnswer has to be longer than that idle time.
    EXPECT_TRUE(client->closes(kAnswer));
}

// Until its first byte a connection has the first byte's time, then the request's own: a
// late first byte is served, a connection that never sends one ends without an answer.
TEST_F(PanelServer, ASilentConnectionEndsUnansweredAndALateFirstByteIsServed)
{
    auto silent = Client::connect(port());
    auto late = Client::connect(port());
    ASSERT_TRUE(silent && late);
    // Longer than a request may take, so the late client would be refused if the request's time
    // already ran from the connect. The time allowed for the first byte has to exceed this pause,
    // or the late client would be cut off too.
    std::this_thread::sleep_for(kShortTimes.request + 500ms);
    ASSERT_TRUE(late->send(request("GET", "/api/state", port())));
    auto answer = late->receive(kAnswer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // An empty result alone could also mean that the server is still waiting, so the next check
    // makes sure that the connection has really ended.
    EXPECT_FALSE(silent->receive(kAnswer)) << "no 408 for a connection that never asked";
    EXPECT_TRUE(silent->closes(kAnswer));
}

TEST_F(PanelServer, EventStreamsBeyondTheLimitGet503WithRetryAfter)
{
    std::vector<Client> streams;
    int refused = 0;
    for (int i = 0; i < 70; ++i) {
        // One address for each stream again, so that the limit on event streams is reached and not
        // the one on connections per address.
        auto client = Client::connect(port(), "127.0.2." + std::to_string(1 + i));
        ASSERT_TRUE(client);
        client->send(request("GET", "/api/events", port()));
        auto answer = client->receive(kAnswer);
        ASSERT_TRUE(answer);
        if (answer->status == 503) {
            ++refused;
            EXPECT_EQ(answer->header("Retry-After"), std::to_string(limits::kRetryAfter.count()));
            EXPECT_NE(errorOf(*answer).find("event streams"), std::string::npos);
        } else {
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->header("Content-Type"), "text/event-stream");
        }
        // Both accepted and refused connections are kept. The accepted ones have to stay open,
        // since a stream that ended would free its place and change the number of refusals.
        streams.push_back(std::move(*client));
    }
    // Connections are opened one by one and each answer is awaited, so exactly the first
    // kEventStreams are accepted and the others refused. This needs a limit of no more than 70.
    EXPECT_EQ(refused, 70 - static_cast<int>(limits::kEventStreams));
    // The streams carry the state, and still do once it changes.
    EXPECT_NE(streams.front().readSome(1, kAnswer).find("event: state"), std::string::npos);
    // Ordinary requests are still answered while all places for streams are taken.
    ASSERT_TRUE(panel.state());
    auto posted = loopback::exchange(port(),
        request("POST", "/api/alarm", port(), R"({"screen":1104,"mode":0,"faults":1,"warnings":0})"),
        kAnswer);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    EXPECT_NE(streams.front().readSome(1, kAnswer).find("\"faults\":1"), std::string::npos);

    // A stream closed by its client frees its place.
    streams.erase(streams.begin());
    std::optional<loopback::Response> again;
    // The server notices the closed stream only some time after the client has gone, so a 503 is
    // tried again, up to 50 times with 20 ms between. The client is local to the loop, so a
    // refused connection does not linger into the next attempt.
    for (int attempt = 0; attempt < 50 && (!again || again->status != 200); ++attempt) {
        std::this_thread::sleep_for(20ms);
        auto client = Client::connect(port(), "127.0.3.1");
        ASSERT_TRUE(client);
        client->send(request("GET", "/api/events", port()));
        again = client->receive(kAnswer);
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST_F(PanelServer, ConnectionsBeyondSixteenFromOneAddressGet429)
{
    std::vector<Client> open;
    for (std::size_t i = 0; i < limits::kConnectionsPerAddress; ++i) {
        auto client = Client::connect(port(), "127.0.4.1");
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send(request("GET", "/api/catalog", port())));
        // Waiting for the answer makes sure that the server has accepted and counted this
        // connection before the next one comes. The loop also has to finish within the idle time,
        // or the first connections would be closed and their places free again.
        ASSERT_TRUE(client->receive(kAnswer));
        open.push_back(std::move(*client));
    }
    auto extra = Client::connect(port(), "127.0.4.1");
    ASSERT_TRUE(extra);
    // Nothing was sent on this connection: the refusal comes for connecting, not for a request.
    auto answer = extra->receive(kAnswer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 429);
    EXPECT_FALSE(answer->header("Retry-After").empty());
    EXPECT_TRUE(extra->closes(kAnswer));
    ASSERT_TRUE(panel.state()) << "another address is served";
}

TEST_F(PanelServer, FaultsBeyond256Get409)
{
    auto client = Client::connect(port());
    ASSERT_TRUE(client);
    // A status that never came reads as zero. The two counts expected below, 256 and 44, add up to
    // the 300 requests, so no other status can have occurred.
    std::map<int, int> statuses;
    for (int i = 0; i < 300; ++i) {
        // Each fault has a different argument, v0 to v299, so the result does not depend on how a
        // repeated fault would be counted.
        ASSERT_TRUE(client->send(request("POST", "/api/fault", port(),
            R"({"member":"HmiVariables.ReadVariable","arg":"v)" + std::to_string(i) + "\"}")));
        auto answer = client->receive(kAnswer);
        ASSERT_TRUE(answer);
        ++statuses[answer->status];
        if (answer->status == 409) {
            EXPECT_NE(errorOf(*answer).find("256 faults are armed"), std::string::npos);
        }
    }
    EXPECT_EQ(statuses[200], 256);
    EXPECT_EQ(statuses[409], 300 - 256);
    auto state = json::parse(panel.state()->body);
    // The refused faults must not have left anything behind: the state lists the accepted ones and
    // no more.
    EXPECT_EQ(state["bench"]["faults"].size(), limits::kArmedFaults);
}

TEST_F(PanelServer, HonestRequestsAreAnsweredDuringTheAbuseAndMemoryStaysBounded)
{
    ASSERT_TRUE(panel.state());
    // Measured after a first answer, so that what the server sets up once for its first request
    // does not count as growth.
    auto before = loopback::residentKiB();
    std::vector<Client> abusers;
    for (int i = 0; i < 60; ++i) {
        auto stream = Client::connect(port(), "127.0.5." + std::to_string(1 + i));
        ASSERT_TRUE(stream);
        stream->send(request("GET", "/api/events", port()));
        abusers.push_back(std::move(*stream));
        auto slow = Client::connect(port(), "127.0.6." + std::to_string(1 + i));
        ASSERT_TRUE(slow);
        // Only a request line, never the rest, so each of these connections stays occupied until
        // the server gives up on it. Together with the streams that makes 120 connections, each
        // from an address of its own.
        slow->send("POST /api/press HTTP/1.1\r\n");
        abusers.push_back(std::move(*slow));
    }
    for (int round = 0; round < 5; ++round) {
        // A body of 50 MB sent in full, as fast as the server lets it.
        auto big = Client::connect(port(), "127.0.7.1");
        ASSERT_TRUE(big);
        big->send("POST /api/alarminfo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 52428800\r\n\r\n");
        std::string megabyte(1 << 20, 'x');
        // Fifty pieces of 1 MiB are exactly the 52,428,800 bytes announced. A failed send ends the
        // loop early, which is expected when the server refuses the body and closes, so neither
        // outcome is checked.
        for (int i = 0; i < 50 && big->send(megabyte); ++i) { }
        auto deep = loopback::exchange(port(), request("POST", "/api/press", port(), nested(30000)), kAnswer);
        ASSERT_TRUE(deep);
        EXPECT_EQ(deep->status, 400);
        auto honest = panel.state();
        ASSERT_TRUE(honest);
        EXPECT_EQ(honest->status, 200);
    }
    auto after = loopback::residentKiB();
    // The bound is 64 MiB, while the five rounds offer 5 x 50 = 250 MiB. Two bodies kept in full,
    // 100 MiB, would already exceed it.
    EXPECT_LT(after - before, 64 * 1024) << "KiB grown: " << after - before;
}

// A line that fails whatever is shared with it: the task of a bench change throws.
struct FailingLine : panel::LineLink {
    // The other overrides return harmless values, so that a failure seen in the test can come only
    // from share().
    nlohmann::json status() const override { return json::object(); }
    bool stale(const std::string&) const override { return false; }
    bool fromLine(const std::string&) const override { return false; }
    void share(const session::Action&) override { throw std::runtime_error("the line broke"); }
    // So that the bench's changes reach share().
    bool benchDrivesLine() const override { return true; }
};

TEST_F(PanelServer, ATaskThatThrowsIsAnswered500AndThePanelGoesOn)
{
    // The line is declared before its subscription and so destroyed after it: the simulation holds
    // a link to this object for as long as the subscription lasts.
    FailingLine line;
    host::Subscription attachment;
    // The simulation is reached through a task posted to the UI thread. The lambda refers to
    // locals of this test, so the test has to wait for the task before it goes on.
    auto attached
        = panel.ui->post([&](panel::Simulation& simulation) { attachment = simulation.attachLine(line); });
    ASSERT_TRUE(panel.ui->waitDone(attached, kAnswer));
    auto client = Client::connect(port());
    ASSERT_TRUE(client);
    // Repeated on one connection: after a task has thrown, both the connection and the thread that
    // runs the tasks have to be ready for the next request.
    for (int i = 0; i < 3; ++i) {
        client->send(
            request("POST", "/api/variable", port(), R"({"name":"parameter<.aufloesung>","value":800})"));
        auto answer = client->receive(kAnswer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 500);
        EXPECT_NE(errorOf(*answer).find("the line broke"), std::string::npos) << answer->body;
    }
    // Detached in the same way as it was attached, on the UI thread. From here on share() is no
    // longer reached, and the tick at the end can succeed.
    auto detached = panel.ui->post([&](panel::Simulation&) { attachment.reset(); });
    ASSERT_TRUE(panel.ui->waitDone(detached, kAnswer));
    auto trace = loopback::exchange(port(), request("GET", "/api/trace", port()), kAnswer);
    ASSERT_TRUE(trace);
    EXPECT_NE(trace->body.find("!! panel: the line broke"), std::string::npos);
    auto tick = loopback::exchange(port(), request("POST", "/api/tick", port(), "{}"), kAnswer);
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->status, 200);
}

TEST_F(PanelServer, HeadIsAnsweredWhereverGetIsAndEveryAnswerForbidsFraming)
{
    for (auto path : { "/api/state", "/api/catalog", "/index.html" }) {
        auto client = Client::connect(port());
        ASSERT_TRUE(client);
        // A GET right behind it: its answer must follow the HEAD's header at once.
        client->send(request("HEAD", path, port()) + request("GET", "/api/trace", port()));
        std::string text;
        // The text awaited is the end of a header followed directly by a JSON object, which for a
        // correct HEAD can only be the answer to the GET behind it. If the HEAD did bring a JSON
        // body the loop would end early and the position check below would fail.
        for (int i = 0; i < 100 && text.find("\r\n\r\n{\"") == std::string::npos; ++i)
            text += client->readSome(1, 100ms);
        // The head includes its blank line. If that never came, npos + 4 wraps round to 3 and the
        // head is a three-character stub, so the next check fails instead of reading out of range.
        auto head = text.substr(0, text.find("\r\n\r\n") + 4);
        EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << path << ": " << head;
        // The search starts at 1 to pass over the first status line. The second one has to begin
        // exactly where the first header ends, since a single byte of body would move it.
        EXPECT_EQ(text.find("HTTP/1.1 200 OK\r\n", 1), head.size()) << path << ": no body after the header";
        EXPECT_EQ(head.find("Content-Length: 0\r\n"), std::string::npos) << path << ": the length of the GET";
        EXPECT_NE(head.find("X-Frame-Options: DENY\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("frame-ancestors 'none'"), std::string::npos) << head;
        EXPECT_NE(head.find("Referrer-Policy: no-referrer\r\n"), std::string::npos) << head;
    }
    // The counterpart to the refused Origin in the table above: the same tick with the address the
    // panel is served from.
    auto own = request("POST", "/api/tick", port(), "{}");
    own.insert(own.find("\r\n") + 2, "Origin: http://127.0.0.1:" + std::to_string(port()) + "\r\n");
    auto ticked = loopback::exchange(port(), own, kAnswer);
    ASSERT_TRUE(ticked);
    EXPECT_EQ(ticked->status, 200) << "the page's own origin may";
}

TEST_F(PanelServer, AnHttp10EventStreamEndsWithItsConnectionInsteadOfChunks)
{
    // HTTP/1.0 knows no chunked coding, and the length of an event stream is not known in advance,
    // so neither header may appear and the end of the connection marks the end of the answer.
    auto client = Client::connect(port());
    ASSERT_TRUE(client);
    client->send("GET /api/events HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
    auto text = client->readSome(2000, kAnswer);
    auto head = text.substr(0, text.find("\r\n\r\n"));
    EXPECT_EQ(head.find("chunked"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    // The + 4 skips the blank line, which `head` leaves out here. In a chunked answer a chunk size
    // would stand before the first "event: ".
    EXPECT_EQ(text.substr(head.size() + 4).rfind("event: ", 0), 0u) << "events follow the header as they are";
}

TEST_F(PanelServer, StreamsGetAtMostOneStateEachIntervalAndTheLatestAtTheEnd)
{
    auto stream = Client::connect(port(), "127.0.9.1");
    ASSERT_TRUE(stream);
    stream->send(request("GET", "/api/events", port()));
    std::string opened;
    for (int i = 0; i < 50 && opened.find("event: state") == std::string::npos; ++i)
        opened += stream->readSome(1, 200ms);
    ASSERT_NE(opened.find("event: state"), std::string::npos);

    auto poster = Client::connect(port(), "127.0.9.2");
    ASSERT_TRUE(poster);
    constexpr int kPosts = 400;
    auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= kPosts; ++i) {
        // Each post sets a different number of faults, so each one really changes the state.
        // Waiting for the answer keeps them in order, which makes 400 the last value the stream
        // has to show.
        ASSERT_TRUE(poster->send(request("POST", "/api/alarm", port(),
            R"({"screen":1104,"mode":0,"faults":)" + std::to_string(i) + R"(,"warnings":0})")));
        ASSERT_TRUE(poster->receive(kAnswer));
    }
    std::string received;
    // The comma marks the end of the number, so that only the complete value matches.
    auto last = std::string("\"faults\":") + std::to_string(kPosts) + ",";
    // Bounded by time rather than by reads: each read may bring only part of what is queued.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         received.find(last) == std::string::npos && std::chrono::steady_clock::now() < until;)
        received += stream->readSome(1, 200ms);
    // Until the last read, since states keep coming while the reading lags behind.
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NE(received.find(last), std::string::npos) << "the latest state comes";
    std::size_t states = 0;
    for (auto at = received.find("event: state"); at != std::string::npos;
         at = received.find("event: state", at + 1))
        ++states;
    auto interval = std::chrono::duration<double>(limits::kStateInterval).count();
    // States the stream had before the posts may still be unread; some to spare.
    EXPECT_LE(static_cast<double>(states), took / interval + 2 + 10)
        << states << " states in " << took << " s";
    // The bound above grows with the time taken and says little on a slow machine. This one does
    // not: for 400 posts fewer than 200 states may arrive, so changes have to be merged.
    EXPECT_LT(states, static_cast<std::size_t>(kPosts / 2)) << states << " states in " << took << " s";
}

// Entries of one kind, with these sequences.
std::vector<journal::Entry> written(journal::EntryKind kind, std::initializer_list<int64_t> sequences)
{
    std::vector<journal::Entry> batch;
    for (auto sequence : sequences) {
        journal::Entry entry;
        entry.kind = kind;
        entry.sequence = sequence;
        batch.push_back(entry);
    }
    return batch;
}

TEST_F(PanelServer, AStreamTellsOfNewJournalEntriesByTheLastSequenceAndTheirKinds)
{
    using journal::EntryKind;
    auto stream = Client::connect(port());
    ASSERT_TRUE(stream);
    stream->send(request("GET", "/api/events", port()));
    std::string received;
    for (int i = 0; i < 50 && received.find("event: state") == std::string::npos; ++i)
        received += stream->readSome(1, 200ms);
    EXPECT_EQ(received.find("event: journal"), std::string::npos) << "nothing was written yet";
    // The text is collected across calls, so the checks for absence at the end cover everything
    // the stream has sent. One call waits for up to 50 reads of 200 ms, about 10 s.
    auto awaited = [&](const std::string& told) {
        for (int i = 0; i < 50 && received.find(told) == std::string::npos; ++i)
            received += stream->readSome(1, 200ms);
        return received.find(told) != std::string::npos;
    };

    // The sequences arrive out of order, 39, 41, 40, and with two samples. The event has to carry
    // the highest, 41, rather than the last, and name each kind once, with alarm before sample
    // although it was added later.
    auto batch = written(EntryKind::Sample, { 39, 41 });
    batch.push_back(written(EntryKind::Alarm, { 40 })[0]);
    panel.server->journalWritten(batch);
    EXPECT_TRUE(awaited("event: journal\ndata: {\"kinds\":[\"alarm\",\"sample\"],\"sequence\":41}\n\n"))
        << received;
    // An older entry, told late, is no news; a newer one names its kind alone.
    panel.server->journalWritten(written(EntryKind::Alarm, { 38 }));
    // The last sequence told is 41, so 38 is passed over and 42 is news. If the older entry were
    // merged into this event, its kind would appear beside "ack" and the text awaited below would
    // not match.
    panel.server->journalWritten(written(EntryKind::Ack, { 42 }));
    EXPECT_TRUE(awaited("event: journal\ndata: {\"kinds\":[\"ack\"],\"sequence\":42}\n\n")) << received;
    // This is checked only after the event for 42 has arrived. Events come in order, so one for 38
    // would be in the text by now, whereas an earlier check would prove nothing.
    EXPECT_EQ(received.find("\"sequence\":38"), std::string::npos) << received;
    EXPECT_EQ(received.find("\"kinds\":[\"alarm\"]"), std::string::npos) << received;
}

// The system's JavaScript libraries under /javascript/: only a known library's files, only
// scripts, nothing a link leads out to, and a library that is not installed is named with
// its Debian package.
TEST(PanelServerLibraries, ServesTheChartLibraryAloneAndNamesItsPackageWhenMissing)
{
    DemoCopy demo;
    sim::TempFolder scripts;
    // chart.js is the name of a folder here, the library's own, and not of a script.
    const auto chart = scripts.path() / "chart.js";
    fs::create_directories(chart / "chunks");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the server can read it.
    std::ofstream(chart / "chart.esm.js") << "export const chart = 1;";
    std::ofstream(chart / "chunks" / "helpers.segment.js") << "export const helper = 2;";
    std::ofstream(chart / "README") << "not a script";
    std::ofstream(scripts.path() / "secret.js") << "outside the library";
    // The link has an acceptable name inside the library while its target lies outside, so the
    // server has to judge where the path really leads.
    fs::create_symlink(scripts.path() / "secret.js", chart / "linked.js");
    // The other library exists on disk. Its 404 therefore comes from not being one of the
    // libraries served and not from a missing file.
    fs::create_directories(scripts.path() / "jquery");
    std::ofstream(scripts.path() / "jquery" / "jquery.js") << "another library";

    panel::ServerOptions options { {}, {}, kShortTimes };
    options.javascriptDir = scripts.path();
    loopback::ServedPanel served(demo.folder.path(), fs::path(BOBBIN_SOURCE_DIR) / "web", options, kAnswer);
    ASSERT_TRUE(served.started);
    struct Case {
        const char* path;
        int status;
        const char* says;
    };
    // The two messages differ on purpose. "no such library file" is for paths refused by their
    // form or library, even where the file exists, as with README. "no such file of chart.js" is
    // for a proper script name that leads to no file within the library.
    const Case cases[] {
        { "/javascript/chart.js/chart.esm.js", 200, "export const chart" },
        { "/javascript/chart.js/chunks/helpers.segment.js", 200, "export const helper" },
        { "/javascript/chart.js/linked.js", 404, "no such file of chart.js" },
        { "/javascript/chart.js/missing.js", 404, "no such file of chart.js" },
        { "/javascript/chart.js/README", 404, "no such library file" },
        { "/javascript/chart.js/.hidden.js", 404, "no such library file" },
        { "/javascript/chart.js/", 404, "no such library file" },
        { "/javascript/jquery/jquery.js", 404, "no such library file" },
        { "/javascript/chart.js/../secret.js", 400, "'..'" },
    };
    for (const auto& [path, status, says] : cases) {
        auto answer = loopback::exchange(served.port, request("GET", path, served.port), kAnswer);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, status) << path;
        const auto text = status == 200 ? answer->body : errorOf(*answer);
        EXPECT_NE(text.find(says), std::string::npos) << path << ": " << answer->body;
        if (status == 200) {
            EXPECT_EQ(answer->header("Content-Type"), "text/javascript; charset=utf-8") << path;
        }
    }

    // The library disappears while the server is running, so the answer below shows that its
    // presence is looked up at the request and not remembered from the start.
    fs::remove_all(chart);
    auto missing = loopback::exchange(
        served.port, request("GET", "/javascript/chart.js/chart.esm.js", served.port), kAnswer);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(errorOf(*missing).find("chart.js is not installed on this machine: the Debian package "
                                     "libjs-chart.js puts it in "),
        std::string::npos)
        << missing->body;
}

TEST(PanelServerPool, AFloodingAddressAndIdleConnectionsLeaveRoomForAnHonestClient)
{
    // The pool as it is at 1,024, scaled to a cap of 48.
    constexpr std::size_t kCap = 48;
    // 48 is 3 x 16, so three addresses at their own limit fill the pool exactly. An honest client
    // can then be served only when the place of an idle connection becomes free.
    ServedPanel panel(kCap);
    auto port = panel.port;
    std::vector<Client> held;
    // Three addresses hold 16 idle kept-alive connections each: the whole pool.
    for (int address = 1; address <= 3; ++address) {
        for (std::size_t i = 0; i < limits::kConnectionsPerAddress; ++i) {
            auto client = Client::connect(port, "127.0.10." + std::to_string(address));
            ASSERT_TRUE(client);
            ASSERT_TRUE(client->send(request("GET", "/api/state", port)));
            // After its answer the connection is idle but kept alive. Nothing reads from these
            // clients again, so it does not matter to the test which of them the server closes.
            ASSERT_TRUE(client->receive(kAnswer));
            held.push_back(std::move(*client));
        }
    }
    // One address connects again and again: refused at once, it holds no place.
    std::atomic<bool> flooding { true };
    std::atomic<int> floods { 0 };
    std::thread flood([&] {
        while (flooding) {
            if (auto client = Client::connect(port, "127.0.10.9")) {
                client->send(request("GET", "/api/state", port));
                // The wait is short and its result ignored: what counts is the pressure of
                // constant connecting, not how each attempt is answered.
                client->receive(100ms);
                ++floods;
            }
        }
    });
    // Waits for the first completed round of the flood, so that the honest requests below do not
    // finish before it has begun.
    for (auto until = std::chrono::steady_clock::now() + kAnswer;
         floods == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 20; ++i) {
        // Twenty addresses with one connection each, so the limit per address plays no part and
        // only the room in the pool decides.
        auto honest = Client::connect(port, "127.0.11." + std::to_string(1 + i));
        ASSERT_TRUE(honest);
        honest->send(request("GET", "/api/state", port));
        auto answer = honest->receive(kAnswer);
        ASSERT_TRUE(answer) << "honest client " << i;
        EXPECT_EQ(answer->status, 200) << "honest client " << i;
    }
    flooding = false;
    // The thread refers to locals of this test and has to end before they do. It sees the flag
    // after its current round.
    flood.join();
    EXPECT_GT(floods.load(), 0) << "the flood ran";
}

// bobbin-panel on a free port with `arguments`, its output in `output`.
struct PanelProgram {
    pid_t pid { -1 };
    int port { 0 };

    PanelProgram(const std::vector<std::string>& arguments, const fs::path& output)
    {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The program prints the port it got, and that is where it is read from below.
        std::vector<std::string> all { BOBBIN_PANEL_PROGRAM, "--listen", "127.0.0.1:0" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        pid = process::start(std::move(all), process::Output::toFile(output, process::Opening::Truncate));
        EXPECT_GT(pid, 0);
        // Up to 500 x 20 ms, about 10 s. If no address is printed by then the port stays 0, which
        // the tests check before they use it.
        for (int i = 0; i < 500 && port == 0; ++i) {
            std::this_thread::sleep_for(20ms);
            // The program is still writing to this file, so it is opened and read from the start
            // on each attempt.
            std::ifstream printed(output);
            std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
            // The prefix searched for has 17 characters, so the number begins right behind it, and
            // atoi stops at the first character that is no digit.
            if (auto at = text.find("http://127.0.0.1:"); at != std::string::npos)
                port = std::atoi(text.c_str() + at + 17);
        }
    }

    // The exit status after `signal`, or -1.
    int end(int signal)
    {
        kill(pid, signal);
        auto status = process::wait(pid);
        // Once waited for, the process id may be given to another process. Resetting it keeps the
        // destructor from sending a signal there.
        pid = -1;
        return status;
    }

    ~PanelProgram()
    {
        // Reached when a test leaves before calling end(), for example after a failed ASSERT, so
        // that no panel is left running.
        if (pid > 0)
            end(SIGKILL);
    }
};

std::string contents(const fs::path& file)
{
    // A file that cannot be opened gives an empty string, so a comparison with its text fails
    // instead of throwing.
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PanelServerRecord, IsWrittenAtSighupWithWhatItCannotWriteAndAFailureSaysSo)
{
    sim::TempFolder folder;
    auto recorded = folder.path() / "session.scn";
    {
        PanelProgram program({ "--record", recorded.string() }, folder.path() / "out.txt");
        ASSERT_NE(program.port, 0) << contents(folder.path() / "out.txt");
        // Until the panel has started, it knows no variables.
        std::optional<loopback::Response> set;
        // The port is printed before the project is ready, and a variable still unknown is
        // answered with 400. Only that status, or no answer at all, is tried again, for 250 rounds
        // with 20 ms between them.
        for (int i = 0; i < 250 && (!set || set->status == 400); ++i) {
            std::this_thread::sleep_for(20ms);
            // In the raw string \n is the escape of JSON, so the variable receives a real line
            // break. That is the value the recording cannot write and marks as unreplayable.
            set = loopback::exchange(program.port,
                request("POST", "/api/variable", program.port,
                    R"({"name":"Ch-1.intern<.bildname>","value":"two\nlines"})"),
                kAnswer);
        }
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, 200) << set->body;
        // The recording is read only after the process has ended, so it is complete by then.
        EXPECT_EQ(program.end(SIGHUP), 0) << contents(folder.path() / "out.txt");
    }
    auto text = contents(recorded);
    EXPECT_NE(text.find("\nunreplayable\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# At the end."), std::string::npos);

    // A place the recording cannot take: the program says so and fails, and leaves it.
    auto taken = folder.path() / "taken";
    {
        PanelProgram program({ "--record", taken.string() }, folder.path() / "out2.txt");
        ASSERT_NE(program.port, 0);
        // Taken by a folder while the panel ran.
        fs::create_directories(taken / "inside");
        EXPECT_EQ(program.end(SIGTERM), 1);
    }
    EXPECT_NE(contents(folder.path() / "out2.txt").find("cannot write the recording"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    // Covers both runs: neither the successful recording nor the failed one may leave a temporary
    // file behind.
    for (auto const& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST(PanelServerListen, TakenPortIsRefusedAsAddressInUse)
{
    ServedPanel first;
    panel::UiThread* ui = &*first.ui;
    // The second server shares the UI thread and the API of the first, so the port is all they
    // compete for.
    panel::HttpServer second(*ui, *first.api, panel::ServerOptions { {}, first.folder.path(), kShortTimes });
    try {
        second.listen("127.0.0.1", first.port);
        // Reached only if listen() returned normally. An exception of another type is not caught
        // here and fails the test too.
        FAIL() << "a second server listens on the same port";
    } catch (const panel::ListenError& error) {
        EXPECT_STREQ(error.what(), "address in use");
    }
    // The failed attempt must not have disturbed the server that holds the port.
    ASSERT_TRUE(first.state());

    // The program says so and ends with status 1.
    auto output = first.folder.path() / "second-panel.txt";
    auto pid = process::start({ BOBBIN_PANEL_PROGRAM, "--project", first.folder.path().string(), "--listen",
                                  "127.0.0.1:" + std::to_string(first.port) },
        process::Output::toFile(output, process::Opening::Truncate));
    ASSERT_GT(pid, 0);
    // No signal is sent, so the program has to end by itself for this wait to return.
    EXPECT_EQ(process::wait(pid), 1);
    std::ifstream printed(output);
    std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cannot listen on 127.0.0.1:" + std::to_string(first.port) + ": address in use"),
        std::string::npos)
        << text;
}

}
