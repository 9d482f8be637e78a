// The journal copied to a real PostgreSQL server that the test starts itself (initdb and
// pg_ctl from Debian's postgresql, in a temporary folder, as an unprivileged user when run
// as root), read back with psql: two panels' journals into one, through an outage of the
// server, nothing lost and nothing twice; a login refused and a missing table told, the
// local journal going on; no password in a connection string.

#include <bobbin/journal/forwarder.h>
#include <bobbin/journal/store.h>
#include <bobbin/journal/writer.h>

#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// A command's output and whether it succeeded.
std::pair<bool, std::string> run(const std::string& command)
{
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int status = pipe ? ::pclose(pipe) : -1;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return { status == 0, out };
}

class PostgresServer {
public:
    PostgresServer()
    {
        for (const char* version : { "17", "16", "15" })
            if (fs::exists(fs::path("/usr/lib/postgresql") / version / "bin/initdb"))
                m_bin = fs::path("/usr/lib/postgresql") / version / "bin";
        if (m_bin.empty()) {
            m_skip
                = "no PostgreSQL server here: Debian's postgresql package gives /usr/lib/postgresql/15/bin";
            return;
        }
        // The server refuses to run as root: as nobody, in a folder of its own.
        if (::geteuid() == 0) {
            if (!run("command -v runuser").first) {
                m_skip = "running as root without runuser, so no unprivileged user can start the server";
                return;
            }
            m_as = "runuser -u nobody -- ";
            fs::permissions(m_folder.path(), fs::perms::all);
            if (::chown(m_folder.path().c_str(), 65534, 65534) != 0) {
                m_skip = "cannot give the server's folder to nobody";
                return;
            }
        }
        m_port = freePort();
        auto [made, out] = run(m_as + (m_bin / "initdb").string() + " -D " + data()
            + " -A trust -U postgres -E UTF8 " + "--locale=C --no-sync");
        if (!made) {
            m_skip = "initdb failed: " + out;
            return;
        }
        if (!start()) {
            m_skip = "the server did not start: "
                + run("cat " + (m_folder.path() / "server.log").string()).second;
            return;
        }
        m_running = true;
    }
    ~PostgresServer()
    {
        if (m_running)
            stop();
    }

    const std::string& skip() const { return m_skip; }
    int port() const { return m_port; }
    std::string url(const std::string& database = "postgres", const std::string& user = "postgres") const
    {
        return "postgresql://" + user + "@127.0.0.1:" + std::to_string(m_port) + "/" + database
            + "?connect_timeout=2";
    }

    bool start()
    {
        return run(m_as + (m_bin / "pg_ctl").string() + " -D " + data() + " -w -t 30 -l "
            + (m_folder.path() / "server.log").string() + " -o '-p " + std::to_string(m_port) + " -k "
            + m_folder.path().string() + " -c listen_addresses=127.0.0.1 -c fsync=off' start")
            .first;
    }
    bool stop()
    {
        return run(m_as + (m_bin / "pg_ctl").string() + " -D " + data() + " -w -m fast stop").first;
    }

    // psql, PostgreSQL's own client: the rows unaligned, fields split by |.
    std::string psql(const std::string& sql, const std::string& database = "postgres") const
    {
        const fs::path file = m_folder.path() / "query.sql";
        {
            std::FILE* out = std::fopen(file.c_str(), "w");
            std::fputs(sql.c_str(), out);
            std::fclose(out);
        }
        auto [ok, out] = run("psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(m_port)
            + " -U postgres -d " + database + " -f " + file.string());
        EXPECT_TRUE(ok) << sql << ": " << out;
        return out;
    }

private:
    std::string data() const { return (m_folder.path() / "data").string(); }

    sim::TempFolder m_folder { "bobbin-postgres-" };
    fs::path m_bin;
    std::string m_as;
    int m_port { 0 };
    bool m_running { false };
    std::string m_skip;
};

journal::Entry line(int i)
{
    journal::Entry e;
    e.kind = i % 4 ? journal::EntryKind::Line : journal::EntryKind::Alarm;
    e.name = "line";
    e.text = "entry " + std::to_string(i) + " 'quoted' \"twice\", ünïcode";
    e.needsAck = i % 4 == 0;
    if (i % 3 == 0)
        e.value = i / 3.0;
    return e;
}

class JournalForwarding : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new PostgresServer();
        if (server->skip().empty())
            server->psql(journal::Forwarder::schema());
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->skip().empty())
            GTEST_SKIP() << server->skip();
    }

    static PostgresServer* server;
    sim::TempFolder folder { "bobbin-forward-" };
};

PostgresServer* JournalForwarding::server = nullptr;

TEST_F(JournalForwarding, TwoPanelsIntoOneThroughAnOutageEachEntryOnce)
{
    constexpr int kEntries = 1500;
    journal::ForwarderOptions options;
    options.connection = server->url();
    options.retryEvery = 100ms;
    options.pollEvery = 20ms;
    options.batch = 200;
    // The copies go after the journals that wake them.
    std::vector<std::unique_ptr<journal::Forwarder>> forwarders;
    std::vector<std::unique_ptr<journal::Journal>> journals;
    for (const char* panel : { "p1", "p2" }) {
        journal::JournalOptions o;
        o.panel = panel;
        o.prefix = "line";
        const fs::path file = folder.path() / (std::string(panel) + ".db");
        journals.push_back(std::make_unique<journal::Journal>(file, o));
        forwarders.push_back(std::make_unique<journal::Forwarder>(file, options));
        journals.back()->onWritten([f = forwarders.back().get()](const auto&) { f->wake(); });
    }
    auto write = [&](int from, int to) {
        std::vector<std::thread> writers;
        for (auto& j : journals)
            writers.emplace_back([&j, from, to] {
                for (int i = from; i < to; ++i) {
                    j->add(line(i));
                    if (i % 50 == 0)
                        std::this_thread::sleep_for(1ms);
                }
                j->flush();
            });
        for (auto& w : writers)
            w.join();
    };
    write(0, kEntries / 3);
    ASSERT_TRUE(server->stop());
    write(kEntries / 3, 2 * kEntries / 3);
    std::this_thread::sleep_for(300ms);
    for (auto& f : forwarders)
        EXPECT_NE(f->status().problem.find("refuses the connection"), std::string::npos)
            << f->status().problem;
    ASSERT_TRUE(server->start());
    write(2 * kEntries / 3, kEntries);
    for (auto& f : forwarders) {
        ASSERT_TRUE(f->caughtUp(30s)) << f->status().problem;
        EXPECT_EQ(f->status().problem, "");
    }
    const std::string counts
        = "SELECT panel, count(*), count(DISTINCT seq), min(seq), max(seq) FROM journal_entries "
          "WHERE panel IN ('p1', 'p2') GROUP BY panel ORDER BY panel;";
    const std::string all = std::to_string(kEntries);
    EXPECT_EQ(server->psql(counts),
        "p1|" + all + "|" + all + "|1|" + all + "\np2|" + all + "|" + all + "|1|" + all);
    EXPECT_EQ(
        server->psql(
            "SELECT text, value IS NULL, needs_ack FROM journal_entries WHERE panel = 'p2' AND seq = 4;"),
        "entry 3 'quoted' \"twice\", ünïcode|f|f");

    // A crash between the server's commit and the local position: the entries go again,
    // and the server keeps each once.
    journals[0]->onWritten(nullptr);
    forwarders[0].reset();
    {
        journal::Store store(folder.path() / "p1.db");
        store.setForwarded(journal::Forwarder::shown(options.connection), 0);
    }
    journal::Forwarder again(folder.path() / "p1.db", options);
    ASSERT_TRUE(again.caughtUp(30s));
    EXPECT_EQ(again.status().ignored, static_cast<uint64_t>(kEntries));
    EXPECT_EQ(again.status().sent, 0u);
    EXPECT_EQ(server->psql(counts),
        "p1|" + all + "|" + all + "|1|" + all + "\np2|" + all + "|" + all + "|1|" + all);
}

TEST_F(JournalForwarding, ARefusedLoginOrAMissingTableIsToldAndTheLocalJournalGoesOn)
{
    server->psql("CREATE DATABASE bare;");
    struct Case {
        const char* name;
        std::string connection;
        const char* problem;
    };
    const Case cases[] {
        { "an unknown user", server->url("postgres", "nobody_here"), "refuses the connection" },
        { "no table", server->url("bare"), "lacks the table journal_entries" },
        { "no server",
            "postgresql://postgres@127.0.0.1:" + std::to_string(freePort()) + "/postgres?connect_timeout=2",
            "refuses the connection" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / (std::string(c.name) + ".db");
        journal::JournalOptions o;
        o.panel = "p3";
        journal::Journal j(file, o);
        journal::ForwarderOptions options;
        options.connection = c.connection;
        options.retryEvery = 50ms;
        journal::Forwarder f(file, options);
        for (int i = 0; i < 10 && f.status().problem.empty(); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_NE(f.status().problem.find(c.problem), std::string::npos) << f.status().problem;
        EXPECT_GT(j.addAndWait(line(1)), 0);
        EXPECT_FALSE(f.caughtUp(200ms));
    }
}

TEST(JournalForwardingString, NeverHoldsOrShowsAPassword)
{
    for (const std::string connection : { "postgresql://plant:s3cret@db.example/journal",
             "host=db.example user=plant password=s3cret dbname=j" }) {
        try {
            journal::Forwarder::shown(connection);
            ADD_FAILURE() << connection;
        } catch (const journal::ForwardError& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("password file"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(
        journal::Forwarder::shown("postgresql://plant@db.example:5433/journal?passfile=/etc/bobbin/pgpass"),
        "postgresql://plant@db.example:5433/journal");
    EXPECT_THROW(journal::Forwarder::shown("postgresql://[bad"), journal::ForwardError);
}

}
