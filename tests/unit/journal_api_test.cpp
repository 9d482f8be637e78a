// The journal through bobbin-panel's API: what the bench does becomes entries, an alarm is
// acknowledged once, bad parameters are refused naming them, the export is CSV, and after
// kill -9 the panel opens its journal again with everything it had answered with.

#include "child_process.h"
#include "loopback_client.h"

#include <bobbin/panel/journal_api.h>

#include <bobbin/journal/store.h>

#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

struct Panel {
    pid_t pid { -1 };
    int port { 0 };
    std::string output;

    Panel(const fs::path& stateDir, const fs::path& log, std::vector<std::string> more = {})
    {
        std::vector<std::string> all { BOBBIN_PANEL_PROGRAM, "--listen", "127.0.0.1:0", "--project",
            BOBBIN_SOURCE_DIR "/demo", "--web", BOBBIN_SOURCE_DIR "/web", "--state-dir", stateDir.string(),
            "--panel-id", "p1" };
        all.insert(all.end(), more.begin(), more.end());
        pid = process::start(all, process::Output::toFile(log, process::Opening::Truncate));
        for (int i = 0; i < 500 && port == 0 && pid > 0; ++i) {
            std::this_thread::sleep_for(20ms);
            std::ifstream printed(log);
            output.assign((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
            if (auto at = output.find("http://127.0.0.1:"); at != std::string::npos)
                port = std::atoi(output.c_str() + at + 17);
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
        }
        std::ifstream printed(log);
        output.assign((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    }
    ~Panel()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            process::wait(pid);
        }
    }

    loopback::Response call(
        const std::string& method, const std::string& target, const std::string& body = {})
    {
        auto answer = loopback::exchange(port, loopback::request(method, target, port, body), 5000ms);
        EXPECT_TRUE(answer) << method << " " << target;
        return answer.value_or(loopback::Response {});
    }
    json entries(const std::string& query)
    {
        auto answer = call("GET", "/api/journal?" + query);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return json::parse(answer.body, nullptr, false)["entries"];
    }
};

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct Fetched {
    // curl's exit status: 0 only for a whole answer (18 for one cut off, say).
    int exit { -1 };
    std::string headers;
    std::string body;
};

// The answer to GET `target` as curl takes it.
Fetched curl(const fs::path& folder, int port, const std::string& target)
{
    const fs::path headers = folder / "curl-headers";
    const fs::path body = folder / "curl-body";
    Fetched fetched;
    fetched.exit = process::wait(
        process::start({ "curl", "-sS", "--max-time", "60", "-D", headers.string(), "-o", body.string(),
                           "http://127.0.0.1:" + std::to_string(port) + target },
            process::Output::toFile(folder / "curl-log", process::Opening::Truncate)));
    fetched.headers = contents(headers);
    fetched.body = contents(body);
    return fetched;
}

TEST(JournalApi, AlarmsAreJournalledAcknowledgedOnceAndKeptThroughKillNine)
{
    sim::TempFolder folder;
    const fs::path log = folder.path() / "panel.log";
    int64_t sequence = 0;
    {
        Panel panel(folder.path() / "state", log);
        ASSERT_GT(panel.port, 0) << panel.output;
        EXPECT_EQ(
            panel.call("POST", "/api/alarm", R"({"screen":1104,"mode":0,"faults":2,"warnings":0})").status,
            200);
        json alarms;
        for (int i = 0; i < 100 && alarms.empty(); ++i) {
            std::this_thread::sleep_for(20ms);
            alarms = panel.entries("kind=alarm&unacknowledged=true");
        }
        ASSERT_EQ(alarms.size(), 1u);
        EXPECT_EQ(alarms[0]["text"], "screen 1104 mode 0: faults 2, warnings 0");
        EXPECT_EQ(alarms[0]["needsAck"], true);
        sequence = alarms[0]["sequence"].get<int64_t>();

        const std::string ack
            = R"({"sequence":)" + std::to_string(sequence) + R"(,"comment":"unwinder, \"checked\""})";
        // Sent at once on connections of their own: one holds, the others are told why.
        std::vector<loopback::Response> answers(8);
        {
            std::vector<std::thread> senders;
            for (auto& answer : answers)
                senders.emplace_back([&] { answer = panel.call("POST", "/api/journal/ack", ack); });
            for (auto& sender : senders)
                sender.join();
        }
        int held = 0;
        for (const auto& answer : answers) {
            if (answer.status == 200) {
                ++held;
                EXPECT_EQ(json::parse(answer.body)["acknowledgement"]["acknowledges"],
                    "p1/" + std::to_string(sequence));
            } else {
                EXPECT_EQ(answer.status, 409) << answer.body;
                EXPECT_NE(answer.body.find("acknowledged already"), std::string::npos) << answer.body;
            }
        }
        EXPECT_EQ(held, 1);
        EXPECT_EQ(panel.call("POST", "/api/journal/ack", ack).status, 409);
        EXPECT_EQ(panel.call("POST", "/api/journal/ack", R"({"sequence":999999})").status, 404);
        EXPECT_TRUE(panel.entries("kind=alarm&unacknowledged=true").empty());

        struct Bad {
            std::string target;
            std::string names;
        };
        const Bad bad[] {
            { "/api/journal?from=noon", "from: not a time" },
            { "/api/journal?kind=alarms", "kind: no such kind" },
            { "/api/journal?cursor=x", "cursor: not a cursor" },
            { "/api/journal?limit=-1", "limit:" },
            { "/api/journal?colour=red", "no such parameter" },
            { "/api/trend?from=1", "name: missing" },
            { "/api/trend?name=curve&points=0", "points:" },
        };
        for (const auto& b : bad) {
            auto refused = panel.call("GET", b.target);
            EXPECT_EQ(refused.status, 400) << b.target;
            EXPECT_NE(refused.body.find(b.names), std::string::npos) << b.target << ": " << refused.body;
        }
        EXPECT_EQ(panel.call("POST", "/api/journal/ack", R"({"sequence":"one"})").status, 400);
        EXPECT_EQ(panel.call("GET", "/api/journal/ack").status, 405);

        auto csv = curl(folder.path(), panel.port, "/api/journal.csv?kind=ack");
        EXPECT_EQ(csv.exit, 0);
        EXPECT_NE(csv.headers.find("Content-Type: text/csv; charset=utf-8"), std::string::npos)
            << csv.headers;
        EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBFtime,kind,", 0), 0u) << csv.body;
        // RFC 4180: a field with a comma or quotes is quoted, its quotes doubled.
        EXPECT_NE(csv.body.find("\"acknowledged by panel: unwinder, \"\"checked\"\"\""), std::string::npos)
            << csv.body;
        EXPECT_NE(csv.body.find("\r\n"), std::string::npos);

        // kill -9 right after the answers: what they gave is on disk.
        ::kill(panel.pid, SIGKILL);
        process::wait(panel.pid);
        panel.pid = -1;
    }
    Panel again(folder.path() / "state", log);
    ASSERT_GT(again.port, 0) << again.output;
    auto alarms = again.entries("kind=alarm");
    ASSERT_FALSE(alarms.empty());
    EXPECT_EQ(alarms.back()["sequence"], sequence);
    EXPECT_EQ(alarms.back()["acknowledged"], true);
    EXPECT_EQ(again.entries("kind=ack").size(), 1u);
    // The state tells of the journal once the panel has published its first.
    json state;
    for (int i = 0; i < 100 && !state.contains("journal"); ++i) {
        state = json::parse(again.call("GET", "/api/state").body, nullptr, false);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(state["journal"]["panel"], "p1");
    EXPECT_EQ(state["journal"]["problem"], nullptr);
}

// A CSV file as Python's csv module reads it: the head, the widths of the rows, the
// sequences in their order, and the texts of the first ten entries and the values, by
// sequence.
json readCsv(const fs::path& folder, const std::string& text)
{
    const fs::path exported = folder / "exported.csv";
    std::ofstream(exported, std::ios::binary) << text;
    const fs::path read = folder / "read.json";
    const std::string reader
        = "import csv, json, sys\n"
          "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), strict=True))\n"
          "head = rows[0]\n"
          "body = [dict(zip(head, r)) for r in rows[1:]]\n"
          "json.dump({'head': head, 'widths': sorted({len(r) for r in rows}),\n"
          "  'sequences': [int(r['sequence']) for r in body],\n"
          "  'texts': {r['sequence']: r['text'] for r in body if int(r['sequence']) <= 10},\n"
          "  'values': {r['sequence']: r['value'] for r in body if r['value']}}, open(sys.argv[2], 'w'))\n";
    const int exit
        = process::wait(process::start({ "python3", "-c", reader, exported.string(), read.string() },
            process::Output::toFile(folder / "python-log", process::Opening::Truncate)));
    EXPECT_EQ(exit, 0) << contents(folder / "python-log");
    return json::parse(contents(read), nullptr, false);
}

// An export of more entries than any page holds comes whole, in chunks, and reads back
// field for field in Python's csv module: commas, quotes, line breaks and UTF-8 (a byte
// that is no part of a character as U+FFFD), with the filters' refusals before it begins.
TEST(JournalApi, TheExportIsWholeAndReadsBackAsRfc4180)
{
    sim::TempFolder folder;
    constexpr int64_t kEntries = 150000;
    const std::vector<std::string> awkward { "line 1, \"quoted\"", "two\r\nlines\nand a bare one",
        "Spule 4 gr\u00fcn \u2013 \U0001F9F5", "bad \xFF byte", "" };
    {
        fs::create_directories(folder.path() / "state");
        journal::Store store(folder.path() / "state" / "journal.db");
        std::vector<journal::Entry> batch;
        for (int64_t sequence = 1; sequence <= kEntries; ++sequence) {
            journal::Entry e;
            e.timeMs = 1'790'000'000'000 + sequence;
            e.kind = sequence % 2 ? journal::EntryKind::Line : journal::EntryKind::Sample;
            e.panel = "p1";
            e.sequence = sequence;
            e.name = "entry " + std::to_string(sequence);
            e.text = awkward[static_cast<std::size_t>(sequence) % awkward.size()];
            if (e.kind == journal::EntryKind::Sample)
                e.value = static_cast<double>(sequence) / 8;
            batch.push_back(std::move(e));
            if (batch.size() == 10000) {
                store.write(batch);
                batch.clear();
            }
        }
    }
    Panel panel(folder.path() / "state", folder.path() / "panel.log");
    ASSERT_GT(panel.port, 0) << panel.output;

    auto all = curl(folder.path(), panel.port, "/api/journal.csv");
    ASSERT_EQ(all.exit, 0) << contents(folder.path() / "curl-log");
    EXPECT_NE(all.headers.find("Transfer-Encoding: chunked"), std::string::npos) << all.headers;
    EXPECT_EQ(all.headers.find("Content-Length"), std::string::npos) << all.headers;
    auto rows = readCsv(folder.path(), all.body);
    EXPECT_EQ(rows["head"][0], "time");
    EXPECT_EQ(rows["widths"], json::array({ rows["head"].size() }));
    // Newest first, every entry once; the panel's own start entries come on top.
    std::vector<int64_t> sequences = rows["sequences"];
    ASSERT_GE(sequences.size(), static_cast<std::size_t>(kEntries));
    std::vector<int64_t> stored(sequences.end() - kEntries, sequences.end());
    for (int64_t i = 0; i < kEntries; ++i)
        ASSERT_EQ(stored[static_cast<std::size_t>(i)], kEntries - i);
    for (int64_t sequence = 1; sequence <= 10; ++sequence) {
        auto text = awkward[static_cast<std::size_t>(sequence) % awkward.size()];
        if (text == "bad \xFF byte")
            text = "bad \uFFFD byte";
        EXPECT_EQ(rows["texts"][std::to_string(sequence)], text) << sequence;
    }
    EXPECT_EQ(rows["values"]["8"], "1");
    EXPECT_EQ(rows["values"]["150000"], "18750");

    // A filter narrows the export, and a bad one is refused before it begins.
    auto samples = curl(folder.path(), panel.port, "/api/journal.csv?kind=sample&to=1790000000020");
    EXPECT_EQ(samples.exit, 0);
    EXPECT_EQ(readCsv(folder.path(), samples.body)["sequences"],
        json::parse("[20, 18, 16, 14, 12, 10, 8, 6, 4, 2]"));
    auto refused = curl(folder.path(), panel.port, "/api/journal.csv?from=noon");
    EXPECT_NE(refused.headers.find("HTTP/1.1 400"), std::string::npos) << refused.headers;
    EXPECT_NE(refused.body.find("from: not a time"), std::string::npos) << refused.body;
}

// Logins and logouts are people's doings as the audit trail has them: who and the role.
TEST(JournalApi, LoginsAndLogoutsAreAuditEntries)
{
    sim::TempFolder folder;
    const fs::path users = folder.path() / "users";
    ASSERT_EQ(std::system(("echo 'a long pass phrase' | " BOBBIN_PANEL_PROGRAM " --users " + users.string()
                  + " --add-user anna --role operator >/dev/null 2>&1")
                              .c_str()),
        0);
    Panel panel(folder.path() / "state", folder.path() / "panel.log", { "--users", users.string() });
    ASSERT_GT(panel.port, 0) << panel.output;
    // The request, with the session's cookie and token when logged in.
    struct Session {
        std::string cookie;
        std::string csrf;
    };
    auto send = [&](const std::string& method, const std::string& target, const Session& session,
                    const std::string& body = {}) {
        auto text = loopback::request(method, target, panel.port, body);
        if (!session.cookie.empty())
            text.insert(text.find("\r\n") + 2,
                "Cookie: " + session.cookie + "\r\nX-CSRF-Token: " + session.csrf + "\r\n");
        auto answer = loopback::exchange(panel.port, text, 10000ms);
        EXPECT_TRUE(answer) << method << " " << target;
        return answer.value_or(loopback::Response {});
    };
    auto login = [&] {
        auto answer = send("POST", "/api/login", {}, R"({"user":"anna","password":"a long pass phrase"})");
        EXPECT_EQ(answer.status, 200) << answer.body;
        auto cookie = answer.header("set-cookie");
        return Session { cookie.substr(0, cookie.find(';')),
            json::parse(answer.body, nullptr, false).value("csrf", "") };
    };
    EXPECT_EQ(send("POST", "/api/logout", login()).status, 200);
    auto again = login();
    json audits;
    for (int i = 0; i < 100 && audits.size() < 3; ++i) {
        std::this_thread::sleep_for(20ms);
        auto answer = send("GET", "/api/journal?kind=audit", again);
        ASSERT_EQ(answer.status, 200) << answer.body;
        audits = json::parse(answer.body)["entries"];
    }
    ASSERT_EQ(audits.size(), 3u) << audits.dump();
    const char* actions[] { "login", "logout", "login" };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(audits[i]["name"], actions[i]);
        EXPECT_EQ(audits[i]["who"], "anna");
        EXPECT_EQ(audits[i]["role"], "operator");
    }
}

TEST(JournalApi, APersonsChangeIsAnAuditEntryWithWhoAndRole)
{
    sim::TempFolder folder;
    journal::JournalOptions options;
    options.panel = "p1";
    journal::Journal file(folder.path() / "journal.db", options);
    panel::JournalApi api(file);
    panel::ApiRequest press { "POST", "/api/press", "application/json", R"({"key":4})", {},
        panel::Person { "anna", panel::Role::Operator } };
    api.audited(press);
    // Without a person (a panel without logins) and for an acknowledgement, which is an
    // entry of its own: nothing.
    api.audited({ "POST", "/api/press", "application/json", "{}", {}, std::nullopt });
    api.audited({ "POST", "/api/journal/ack", "application/json", "{}", {},
        panel::Person { "anna", panel::Role::Operator } });
    ASSERT_TRUE(file.flush());
    journal::Filter audits;
    audits.kinds = { journal::EntryKind::Audit };
    auto page = file.query(audits);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].who, "anna");
    EXPECT_EQ(page.entries[0].role, "operator");
    EXPECT_EQ(page.entries[0].text, "anna (operator): press {\"key\":4}");
}

TEST(JournalApi, AForeignFileIsRefusedAtStartAndLeftAlone)
{
    sim::TempFolder folder;
    fs::create_directories(folder.path() / "state");
    const fs::path file = folder.path() / "state" / "journal.db";
    std::ofstream(file) << "not a journal\n";
    Panel panel(folder.path() / "state", folder.path() / "panel.log");
    EXPECT_EQ(panel.port, 0);
    EXPECT_NE(panel.output.find(file.string() + ": not an SQLite database"), std::string::npos)
        << panel.output;
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "not a journal\n");
}

}
