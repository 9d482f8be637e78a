// The panel on a plant network, through the real server: HTTPS with a certificate this test
// makes with openssl, checked by curl with that certificate as its only authority; people
// who log in, the least role of each route, the brake on guessing passwords.

#include "loopback_client.h"
#include "served_panel.h"
#include <bobbin/access/audit_trail.h>
#include <bobbin/access/logins.h>
#include <bobbin/access/roles.h>
#include <bobbin/http/tls.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/routes.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this. run() hands it to each child, so openssl, curl
// and the panel program start with the environment of the test process.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The upper bound of the waits on the panel, in the server helper, on the UI thread and in each
// step of TlsClient. A passing test does not wait it out; only a panel that does not answer makes
// it run down.
constexpr auto kAnswer = 10s;

// A file that cannot be opened reads as an empty string, not as an error. ServedPanel::curl relies
// on that when no answer came and curl wrote no body, and the event stream test polls a file that
// may not exist yet.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program to its end with standard output and error into `output`; its exit status.
int run(std::vector<std::string> args, const fs::path& output, const std::string& input = {})
{
    // argv wants writable char pointers, so args is taken by value and the pointers aim into its
    // strings. Nothing may be added to args after this loop, or they would dangle.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int feed[2] = { -1, -1 };
    if (pipe(feed) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads its standard input from the pipe. Its copy of the write end is closed in the
    // next step: a child holding that end itself would never see the end of its input.
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    posix_spawn_file_actions_addclose(&actions, feed[1]);
    // Standard output is opened first and then duplicated as standard error, so both share one
    // file offset. Two separate opens of the file would each write from offset 0 and overwrite one
    // another.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than setting errno, and 0 means that the child
    // was started. It looks the program up in PATH, so a bare "curl" or "openssl" will do.
    auto spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(feed[0]);
    // The input is written whole before the child is waited for. That suits the one short request
    // passed here, which fits into the pipe's buffer; an input larger than the buffer would hold
    // this call until the child reads.
    if (!input.empty()) {
        EXPECT_EQ(write(feed[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    // Closing the last write end is what gives the child the end of its input, so it has to come
    // before waitpid: a child that reads to the end would otherwise wait for us while we wait for
    // it.
    close(feed[1]);
    // Checked only now, after both ends of the pipe are closed, so that a failed start leaves no
    // descriptor open. There is no child to wait for in that case, and pid means nothing.
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, as a failed start does, so neither can be taken for the
    // exit status 0 or 1 that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate for 127.0.0.1, made once for every test here.
struct Certificate {
    // Must stay the first member: the two paths below are built from it while the object is being
    // initialised.
    sim::TempFolder folder;
    fs::path cert = folder.path() / "cert.pem";
    fs::path key = folder.path() / "key.pem";

    Certificate()
    {
        // -nodes leaves the key without a pass phrase, as nobody is there to type one. The
        // subjectAltName carries the address because curl compares the IP address in the URL with
        // it. The life of two days also matters to the start checks at the end, which expect a
        // warning that this certificate expires soon.
        auto made
            = run({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj",
                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" },
                folder.path() / "openssl.log");
        EXPECT_EQ(made, 0) << contents(folder.path() / "openssl.log");
        // The panel refuses a key that its group or others can read, so the mode is set here
        // whatever the umask was.
        chmod(key.c_str(), 0600);
    }

    // The static is built on the first call, once even when several threads ask together, so
    // openssl makes one pair and every server and client of this program uses the same files.
    static const Certificate& shared()
    {
        static const Certificate made;
        return made;
    }
};

// What curl brought back. A status of 0 means that no HTTP answer came, which is what the tests of
// refused connections look for.
struct Reply {
    int status { 0 };
    std::string headers;
    std::string body;
    // curl's own complaint when it got no answer.
    std::string failure;

    // A header line's start, its name in lower case.
    bool hasHeader(const std::string& line) const
    {
        // Only the headers are lowered, so the text asked for must be in lower case already. It is
        // looked for anywhere in them, not just at a line's start, which lets a test ask for a
        // cookie attribute such as "; secure".
        auto lower = headers;
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find(line) != std::string::npos;
    }
};

// The demo project copied into a folder of its own, before the panel is served on it.
struct DemoCopy {
    sim::TempFolder folder;
    DemoCopy()
    {
        // The panel is given this copy, so whatever a test makes it write to its project stays out
        // of the source tree and does not reach the next test.
        fs::copy(
            fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path() / "project", fs::copy_options::recursive);
    }
};

// The panel in this process, served as the options say.
struct ServedPanel : DemoCopy, loopback::ServedPanel {
    // Atomic because several threads may call curl() on one panel. Each call takes a number of its
    // own, and with it its own header, body and log files.
    std::atomic<int> calls { 0 };
    // curl's cookies, when set.
    fs::path jar;

    // Bases are built in the order they are listed: the project is copied before the server base
    // starts on it, and folder can already be used in that base's arguments. They are destroyed in
    // reverse, so the server goes while its folder still exists.
    explicit ServedPanel(panel::ServerOptions options)
        : loopback::ServedPanel(
            folder.path() / "project", fs::path(BOBBIN_SOURCE_DIR) / "web", std::move(options), kAnswer)
    {
        EXPECT_TRUE(started);
    }

    std::string url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

    // curl with the test's certificate as its one authority, and `more` arguments.
    Reply curl(
        const std::string& path, std::vector<std::string> more = {}, const std::string& scheme = "https")
    {
        auto name = std::to_string(++calls);
        auto headers = folder.path() / ("headers-" + name);
        auto body = folder.path() / ("body-" + name);
        auto log = folder.path() / ("curl-" + name);
        // Headers and body go to files, so the log receives only curl's complaint, if there is
        // one, and the status that -w prints. -sS hides the progress meter but keeps the errors.
        std::vector<std::string> args { "curl", "-sS", "--max-time", "10", "--cacert",
            Certificate::shared().cert.string(), "-D", headers.string(), "-o", body.string(), "-w",
            "%{http_code}" };
        // -b sends the cookies of the jar and -c writes back what the answer set. That is how a
        // login in one call carries over to the next, and how a later login replaces the person.
        if (!jar.empty())
            args.insert(args.end(), { "-b", jar.string(), "-c", jar.string() });
        // Added after the defaults because curl takes the last of a repeated option: the event
        // stream tests pass their own --max-time and override the 10 seconds above.
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(url(scheme, path));
        // The exit status is not looked at. curl reports a failure when --max-time cuts an event
        // stream, although the headers and the body received until then are just what the test
        // wants.
        run(args, log);
        Reply reply;
        auto printed = contents(log);
        // The status is the last thing printed, so a complaint may stand before it: a log ending
        // in "000" gives 0, one ending in "200" gives 200. A log shorter than three characters is
        // taken whole, and an empty one gives 0 too.
        auto digits = printed.substr(printed.size() >= 3 ? printed.size() - 3 : 0);
        reply.status = std::atoi(digits.c_str());
        // Set on success as well, when it is just the three digits. It is meant for the messages
        // of failed checks, not for telling whether a call failed.
        reply.failure = printed;
        reply.headers = contents(headers);
        reply.body = contents(body);
        return reply;
    }
};

// Everything but the certificate keeps its default. No users are set, so the tests that use these
// options as they are reach the API without logging in.
panel::ServerOptions tlsOptions()
{
    panel::ServerOptions options;
    options.tls = panel::TlsFiles { Certificate::shared().cert, Certificate::shared().key };
    return options;
}

TEST(PanelTls, ServesThePageTheApiAndTheEventsOverHttps)
{
    ServedPanel panel(tlsOptions());
    auto page = panel.curl("/");
    EXPECT_EQ(page.status, 200) << page.failure;
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    // The max-age is in seconds: 365 days of 86400 seconds make 31536000, one year.
    EXPECT_TRUE(page.hasHeader("strict-transport-security: max-age=31536000")) << page.headers;

    auto state = panel.curl("/api/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_TRUE(json::parse(state.body).contains("panel"));

    // A change has to come from the panel's own origin, so the Origin header is built from this
    // panel's URL. The last request of this test differs from it only in the scheme and is
    // refused.
    auto changed = panel.curl("/api/header",
        { "-H", "Content-Type: application/json", "-H", "Origin: " + panel.url("https", ""), "--data",
            R"({"event":"present"})" });
    EXPECT_EQ(changed.status, 200) << changed.body;

    // An event stream sends its first state at once; curl stops it after a second.
    auto events = panel.curl("/api/events", { "--max-time", "1" });
    EXPECT_NE(events.body.find("event: state"), std::string::npos) << events.failure;
    EXPECT_TRUE(events.hasHeader("strict-transport-security")) << events.headers;

    // A page of the plain scheme is another origin.
    auto foreign = panel.curl("/api/header",
        { "-H", "Content-Type: application/json", "-H", "Origin: " + panel.url("http", ""), "--data",
            R"({"event":"present"})" });
    EXPECT_EQ(foreign.status, 403);
}

TEST(PanelTls, PlainHttpToTheTlsPortGetsNoPage)
{
    ServedPanel panel(tlsOptions());
    auto plain = panel.curl("/", {}, "http");
    // curl prints 000 when it got no HTTP answer, which Reply holds as 0. A status of 400 would
    // mean that the TLS port had answered in plain HTTP.
    EXPECT_EQ(plain.status, 0) << plain.headers;
    EXPECT_TRUE(plain.body.empty());
    // Nor does a client that will not speak above TLS 1.1.
    auto old = panel.curl("/", { "--tlsv1.1", "--tls-max", "1.1" });
    EXPECT_EQ(old.status, 0) << old.headers;
    // The two refused connections must not have stopped the server, which the checks above alone
    // would not show.
    EXPECT_EQ(panel.curl("/api/state").status, 200) << "the panel still answers";
}

// Handshakes run on threads of their own: one that stalls halfway still ends at the
// request's deadline, and many at once beside it are all served.
TEST(PanelTls, AStalledHandshakeEndsAtItsDeadlineWhileOthersAreServed)
{
    auto options = tlsOptions();
    // Shortened so that the stalled handshake runs into the deadline soon. It holds for the
    // requests beside it as well, so each of those has to be done within half a second.
    options.times.request = 500ms;
    ServedPanel panel(std::move(options));
    // The bytes sent below contain a zero, which is why their length of 6 is given: built from the
    // literal alone, the string would end after the first four.
    auto stalled = loopback::Client::connect(panel.port);
    ASSERT_TRUE(stalled);
    // A TLS record header announcing a ClientHello of 512 bytes, and one byte of it.
    ASSERT_TRUE(stalled->send(std::string("\x16\x03\x01\x02\x00\x01", 6)));
    std::atomic<int> served { 0 };
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i)
        clients.emplace_back([&] {
            for (int j = 0; j < 4; ++j)
                served += panel.curl("/api/state").status == 200;
        });
    for (auto& client : clients)
        client.join();
    // Six clients with four requests each. One request held up behind the stalled handshake until
    // its deadline, or refused, would leave the count below 24.
    EXPECT_EQ(served, 24);
    EXPECT_TRUE(stalled->closes(kAnswer));
}

TEST(PanelTls, PlainHttpCarriesNoHsts)
{
    // Default options carry no certificate, so the same page is served in plain HTTP. The status
    // is checked first, since a missing answer would also be one without the header.
    ServedPanel panel({});
    auto page = panel.curl("/", {}, "http");
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.hasHeader("strict-transport-security"));
}

TEST(PanelTls, AKeyOthersCanReadIsRefused)
{
    // A copy of the key in a folder of its own: the modes set below must not touch the shared key,
    // which other servers of this program load.
    sim::TempFolder folder;
    auto key = folder.path() / "key.pem";
    fs::copy_file(Certificate::shared().key, key);
    // Mode 0644 opens the key to the group and to others, and the message is expected to name the
    // others. With 0640 only the group is left to name.
    for (auto [mode, named] : { std::pair { 0644, "others" }, std::pair { 0640, "its group" } }) {
        chmod(key.c_str(), static_cast<mode_t>(mode));
        auto problem = panel::keyFileProblem(key);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(named), std::string::npos) << *problem;
        EXPECT_NE(problem->find("chmod 600"), std::string::npos) << *problem;
    }
    chmod(key.c_str(), 0600);
    // An empty optional means that the key can be used. A file that does not exist counts as a
    // problem, not as an absent setting.
    EXPECT_FALSE(panel::keyFileProblem(key));
    EXPECT_TRUE(panel::keyFileProblem(folder.path() / "none.pem"));

    // The program says so at start, and ends.
    chmod(key.c_str(), 0644);
    // The exit status has to be exactly 1, as run() gives -1 for a program that crashed or could
    // not be started. run() has no time limit, so a panel that accepted the key and went on to
    // serve would hold the test here.
    auto output = folder.path() / "output";
    EXPECT_EQ(run({ BOBBIN_PANEL_PROGRAM, "--listen", "127.0.0.1:0", "--tls-cert",
                      Certificate::shared().cert.string(), "--tls-key", key.string() },
                  output),
        1);
    EXPECT_NE(contents(output).find("can be read by others"), std::string::npos) << contents(output);
}

TEST(PanelTls, AKeyOfAnotherCertificateIsRefused)
{
    sim::TempFolder folder;
    auto other = folder.path() / "other.pem";
    // A valid key on the same curve as the certificate's, so that the only thing wrong with the
    // pair is that the two do not belong together.
    ASSERT_EQ(run({ "openssl", "genpkey", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-out", other.string() },
                  folder.path() / "log"),
        0);
    EXPECT_THROW(panel::serverContext({ Certificate::shared().cert, other }), panel::TlsError);
    // A certificate file that does not exist ends in the same exception type, so a caller has one
    // error to catch for both.
    EXPECT_THROW(panel::serverContext({ folder.path() / "none.pem", other }), panel::TlsError);
}

}

namespace {

// The tests search replies and audit files for this text to show that it was not written there. It
// must therefore stay a phrase that cannot turn up in them by chance.
constexpr const char* kPassword = "correct horse battery";

// The number is appended to the whole name: audit.jsonl with generation 1 gives audit.jsonl.1. The
// += of a path adds no separator, whereas /= would make a folder of it.
fs::path rotatedName(const fs::path& file, int generation)
{
    auto name = file;
    name += "." + std::to_string(generation);
    return name;
}

// A viewer, an operator and an engineer, hashed once for every test here.
std::shared_ptr<const panel::Users> people()
{
    // Built on the first call and handed out as a pointer to const, so all the servers share one
    // table that none of them can alter.
    static const auto made = [] {
        auto users = std::make_shared<panel::Users>();
        users->add("vera", panel::Role::Viewer, kPassword);
        users->add("otto", panel::Role::Operator, kPassword);
        users->add("erik", panel::Role::Engineer, kPassword);
        return std::shared_ptr<const panel::Users>(users);
    }();
    return made;
}

panel::ServerOptions withPeople()
{
    auto options = tlsOptions();
    options.users = people();
    return options;
}

// The Origin header is what lets a change through without the session's CSRF token, and it
// contains the port, so the panel passed in must be the one the request goes to. --data makes curl
// send a POST.
std::vector<std::string> posting(const std::string& body, const ServedPanel& panel)
{
    return { "-H", "Content-Type: application/json", "-H", "Origin: " + panel.url("https", ""), "--data",
        body };
}

// When the panel has a jar, a successful login leaves the session's cookie there and later calls
// act as that person. Logging in again replaces the cookie, which is how the tests below switch
// from one person to the next.
Reply login(ServedPanel& panel, const std::string& user, const std::string& password)
{
    return panel.curl(
        "/api/login", posting(nlohmann::json { { "user", user }, { "password", password } }.dump(), panel));
}

// GoogleTest builds a new fixture for each test, so each gets a server of its own. The failed
// logins that one test collects cannot brake the logins of the next.
struct PanelLogins : ::testing::Test {
    ServedPanel panel { withPeople() };

    void SetUp() override { panel.jar = panel.folder.path() / "cookies"; }
};

TEST_F(PanelLogins, ALoginGivesASessionCookieThatLogoutEnds)
{
    EXPECT_EQ(panel.curl("/api/state").status, 401) << "nobody is logged in";
    EXPECT_EQ(panel.curl("/").status, 200) << "the page with its login form is for anyone";

    auto in = login(panel, "otto", kPassword);
    ASSERT_EQ(in.status, 200) << in.body;
    EXPECT_EQ(nlohmann::json::parse(in.body)["role"], "operator");
    EXPECT_TRUE(in.hasHeader("set-cookie: bobbin_session=")) << in.headers;
    for (auto flag : { "; httponly", "; samesite=strict", "; secure", "; path=/" })
        EXPECT_TRUE(in.hasHeader(flag)) << flag << " in " << in.headers;
    // Neither the password nor a part of the request holding it may come back in the answer.
    EXPECT_EQ(in.body.find(kPassword), std::string::npos);

    auto who = nlohmann::json::parse(panel.curl("/api/session").body);
    EXPECT_EQ(who["user"], "otto");
    EXPECT_EQ(who["role"], "operator");
    EXPECT_EQ(panel.curl("/api/state").status, 200);

    // The cookie, kept aside, is worth nothing after the logout.
    auto kept = panel.folder.path() / "kept";
    fs::copy_file(panel.jar, kept);
    EXPECT_EQ(panel.curl("/api/logout", posting("{}", panel)).status, 200);
    EXPECT_EQ(panel.curl("/api/state").status, 401);
    // The 401 just before could come merely from curl having dropped its cookie. Sending the copy
    // made before the logout shows that the server itself has ended the session.
    panel.jar = kept;
    EXPECT_EQ(panel.curl("/api/state").status, 401) << "a session after logout";
}

TEST_F(PanelLogins, AnEventStreamEndsWithItsSession)
{
    ASSERT_EQ(login(panel, "vera", kPassword).status, 200);
    auto started = std::chrono::steady_clock::now();
    // Written by the watching thread and read only after the join below, so it needs no lock.
    Reply events;
    // The stream's body as curl writes it, unbuffered: the logout comes once it has begun.
    auto streamed = panel.folder.path() / ("body-" + std::to_string(panel.calls + 1));
    // The 8 seconds are longer than the 5 that the test allows in the end. A stream that outlives
    // its session, and that curl has to cut itself, therefore fails the test instead of passing as
    // ended.
    std::thread watching([&] { events = panel.curl("/api/events", { "--max-time", "8", "--no-buffer" }); });
    // Polls until the first state has reached the file. The 5 seconds keep a stream that never
    // begins from hanging the test: the logout follows anyway and the checks after the join report
    // it.
    while (contents(streamed).find("event: state") == std::string::npos
        && std::chrono::steady_clock::now() - started < 5s)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(panel.curl("/api/logout", posting("{}", panel)).status, 200);
    watching.join();
    // The screen's timer publishes a state every second, and the stream ends at the next.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_NE(events.body.find("event: state"), std::string::npos) << events.failure;
}

TEST_F(PanelLogins, AWrongPasswordAndAnUnknownNameGetTheSameAnswer)
{
    auto wrong = login(panel, "otto", "not the password");
    auto unknown = login(panel, "nobody", kPassword);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    // The bodies must match to the letter: any difference would tell a stranger which names exist,
    // as otto does and nobody does not.
    EXPECT_EQ(wrong.body, unknown.body);
    EXPECT_FALSE(wrong.hasHeader("set-cookie"));
    // A body of another shape is refused without quoting any of it.
    auto odd = panel.curl("/api/login", posting(R"({"user":"otto","password":12345678901})", panel));
    EXPECT_EQ(odd.status, 400);
    EXPECT_EQ(odd.body.find("12345678901"), std::string::npos) << odd.body;
}

TEST_F(PanelLogins, TooManyFailedLoginsAreRefusedWithRetryAfter)
{
    // Attempts 0 to kFailures - 1 are still checked and answered with 401. The one after them is
    // the first to be turned away unchecked.
    for (std::size_t i = 0; i < panel::Logins::kFailures; ++i)
        EXPECT_EQ(login(panel, "erik", "guess " + std::to_string(i)).status, 401);
    auto braked = login(panel, "erik", kPassword);
    EXPECT_EQ(braked.status, 429) << "the right password waits too";
    EXPECT_TRUE(braked.hasHeader("retry-after: ")) << braked.headers;
    // The name is braked from any address; another name from this address too.
    EXPECT_EQ(login(panel, "vera", kPassword).status, 429);
}

TEST_F(PanelLogins, AChangeNeedsThePagesOriginOrTheSessionsCsrfToken)
{
    auto in = nlohmann::json::parse(login(panel, "erik", kPassword).body);
    // The jar sends the session cookie along, but the request has neither an Origin nor a token.
    // The cookie alone must not be enough, since a browser would add it to a request started by
    // another site.
    std::vector<std::string> bare { "-H", "Content-Type: application/json", "--data",
        R"({"event":"present"})" };
    EXPECT_EQ(panel.curl("/api/header", bare).status, 403);
    bare.insert(bare.end(), { "-H", "X-CSRF-Token: " + in["csrf"].get<std::string>() });
    EXPECT_EQ(panel.curl("/api/header", bare).status, 200);
    EXPECT_EQ(panel.curl("/api/header", posting(R"({"event":"present"})", panel)).status, 200);
}

// Who may use what, written here apart from the server's route table: the policy that
// table must keep. A new route needs a line here.
struct RolePolicy {
    // One line of the policy. An empty least means that the route is open without a login, which
    // is not the same as Viewer, a role that somebody has to log in for.
    const char* method;
    const char* path;
    std::optional<panel::Role> least;
};

const std::vector<RolePolicy>& rolePolicy()
{
    using panel::Role;
    constexpr std::optional<Role> anyone;
    // The last lines name what no route serves, or a method it does not take. They expect the
    // highest role, so a path the panel does not know is closed to viewers and operators instead
    // of being open by default.
    static const std::vector<RolePolicy> policy {
        { "POST", "/api/login", anyone },
        { "POST", "/api/logout", anyone },
        { "GET", "/api/session", anyone },
        { "GET", "/", anyone },
        { "GET", "/index.html", anyone },
        { "GET", "/api/state", Role::Viewer },
        { "GET", "/api/events", Role::Viewer },
        { "GET", "/api/trace", Role::Viewer },
        { "GET", "/api/catalog", Role::Viewer },
        { "GET", "/api/journal", Role::Viewer },
        { "GET", "/api/journal.csv", Role::Viewer },
        { "GET", "/api/trend", Role::Viewer },
        { "GET", "/project/none.bmp", Role::Viewer },
        { "POST", "/api/journal/ack", Role::Operator },
        { "POST", "/api/press", Role::Operator },
        { "POST", "/api/message/ok", Role::Operator },
        { "POST", "/api/curve", Role::Operator },
        { "POST", "/api/header", Role::Engineer },
        { "POST", "/api/alarminfo", Role::Engineer },
        { "POST", "/api/variable", Role::Engineer },
        { "POST", "/api/variable/unset", Role::Engineer },
        { "POST", "/api/alarm", Role::Engineer },
        { "POST", "/api/fault", Role::Engineer },
        { "POST", "/api/fault/heal", Role::Engineer },
        { "POST", "/api/fault/clear", Role::Engineer },
        { "POST", "/api/panel", Role::Engineer },
        { "POST", "/api/container", Role::Engineer },
        { "POST", "/api/tick", Role::Engineer },
        { "GET", "/api/recording", Role::Engineer },
        { "POST", "/api/recording/check", Role::Engineer },
        { "POST", "/api/recording/reset", Role::Engineer },
        { "GET", "/api/audit", Role::Engineer },
        // What the panel does not have, and a change of the page's files.
        { "GET", "/api/none", Role::Engineer },
        { "POST", "/api/none", Role::Engineer },
        { "POST", "/index.html", Role::Engineer },
        { "PUT", "/api/state", Role::Engineer },
    };
    return policy;
}

TEST(PanelRoles, TheRouteTableKeepsThePolicy)
{
    // The first loop checks each line of the policy against the server; the second goes the other
    // way and catches a route that nobody wrote a line for. Either alone would let a gap through.
    for (auto const& expected : rolePolicy()) {
        SCOPED_TRACE(std::string(expected.method) + " " + expected.path);
        EXPECT_EQ(panel::leastRole(expected.method, expected.path), expected.least);
    }
    // A route whose path ends in * cannot equal a line of the policy, so it is passed over here.
    // The policy can check such a route only through a concrete path that falls under it.
    for (auto const& route : panel::routes()) {
        if (route.path.ends_with('*'))
            continue;
        auto const& policy = rolePolicy();
        EXPECT_TRUE(std::any_of(policy.begin(), policy.end(),
            [&](const RolePolicy& line) {
                return line.path == route.path
                    && line.method == std::string_view(panel::methodName(route.method));
            }))
            << panel::methodName(route.method) << " " << route.path << " has no line in the policy";
    }
}

// Each line of the policy, for each role: refused with 403 naming the role needed, or let
// through to the route (whatever the route then says of an empty body).
TEST(PanelRoles, EachRouteTakesItsLeastRoleAndNoLess)
{
    // One server for all three roles. What earlier requests changed stays in effect, which does no
    // harm, as only 401, 403 and the text of the refusal are looked at.
    ServedPanel panel(withPeople());
    panel.jar = panel.folder.path() / "cookies";
    for (auto role : { panel::Role::Viewer, panel::Role::Operator, panel::Role::Engineer }) {
        std::string name = role == panel::Role::Viewer ? "vera"
            : role == panel::Role::Operator            ? "otto"
                                                       : "erik";
        ASSERT_EQ(login(panel, name, kPassword).status, 200);
        for (auto const& line : rolePolicy()) {
            // Lines without a least role have nothing to refuse, and a logout would end the
            // session that the rest of the loop needs. An event stream does not end by itself and
            // would hold curl until its time limit.
            std::string path(line.path);
            if (!line.least || path.starts_with("/api/log") || path == "/api/events")
                continue;
            std::string method(line.method);
            auto change = posting("{}", panel);
            // --data would make curl send a POST, so another method, such as the PUT of the
            // policy, has to be named.
            if (method != "POST")
                change.insert(change.begin(), { "-X", method });
            auto reply = method == "GET" ? panel.curl(path) : panel.curl(path, change);
            bool allowed = panel::reaches(role, *line.least);
            SCOPED_TRACE(method + " " + path + " as " + panel::roleName(role));
            if (allowed) {
                EXPECT_NE(reply.status, 403) << reply.body;
                EXPECT_NE(reply.status, 401) << reply.body;
            } else {
                // This holds for /api/none too: an operator gets 403 there and not a 404, so the
                // role is checked before the panel says whether the path exists.
                EXPECT_EQ(reply.status, 403) << reply.body;
                EXPECT_NE(reply.body.find(std::string("needs the role ") + panel::roleName(*line.least)),
                    std::string::npos)
                    << reply.body;
            }
        }
    }
}

TEST(PanelRoles, EveryActionNamesItsLeastRole)
{
    EXPECT_EQ(panel::leastRole(session::Action { session::Press { 1 } }), panel::Role::Operator);
    EXPECT_EQ(panel::leastRole(session::Action { session::Fail {} }), panel::Role::Engineer);
    // Expands over the alternatives of the variant and collects the kName of each. An action added
    // to the variant is thus in the list by itself, and the loop below fails until kActionRoles
    // has a rule for it.
    auto names = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::vector<std::string_view> { std::variant_alternative_t<I, session::Action>::kName... };
    }
    (std::make_index_sequence<std::variant_size_v<session::Action>> {});
    for (auto name : names) {
        auto const& rules = panel::kActionRoles;
        EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [&](auto const& rule) {
            return rule.action == name;
        })) << name;
    }
}

TEST(PanelRoles, TheRecordingNamesWhoDidEachActionAndTheSessionHoldsToTheRole)
{
    ServedPanel panel(withPeople());
    panel.jar = panel.folder.path() / "cookies";
    ASSERT_EQ(login(panel, "otto", kPassword).status, 200);
    EXPECT_EQ(panel.curl("/api/press", posting(R"({"key":4})", panel)).status, 200);
    // Replaces otto's cookie in the jar, so the header change and the reading of the recording are
    // done as erik.
    ASSERT_EQ(login(panel, "erik", kPassword).status, 200);
    EXPECT_EQ(panel.curl("/api/header", posting(R"({"event":"present"})", panel)).status, 200);
    auto recording = panel.curl("/api/recording").body;
    // The searched text includes the line breaks, so the person's line has to stand directly above
    // the action it belongs to. The positions found are compared below to show that the recording
    // keeps the order of the actions.
    auto pressed = recording.find("# by otto (operator)\npress 4\n");
    auto header = recording.find("# by erik (engineer)\nheader present\n");
    EXPECT_NE(pressed, std::string::npos) << recording;
    EXPECT_NE(header, std::string::npos) << recording;
    EXPECT_LT(pressed, header);

    // Below the routes, the session refuses what the person's role does not reach.
    auto refused = panel.ui->post([](panel::Simulation& simulation) {
        // Handed straight to the simulation, past the HTTP routes and their check, so the refusal
        // can only come from the session. The person is taken back at the end, or whatever ran
        // next on this simulation would count as done by vera.
        simulation.actAs(panel::Person { "vera", panel::Role::Viewer });
        simulation.apply(session::Press { 4 });
        simulation.actAs({});
    });
    // The trace may be read only once the posted work is done; before that the refusal might not
    // be in it yet.
    ASSERT_TRUE(panel.ui->waitDone(refused, kAnswer));
    auto trace = panel.ui->trace(0);
    EXPECT_TRUE(std::any_of(trace.lines.begin(), trace.lines.end(), [](const std::string& line) {
        return line.find("press needs the role operator; vera is viewer") != std::string::npos;
    }));
}

TEST(PanelAudit, AShortSessionStandsInTheTrailWithoutAPassword)
{
    auto options = withPeople();
    sim::TempFolder state;
    auto file = state.path() / "audit.jsonl";
    options.audit = std::make_shared<panel::AuditTrail>(file);
    ServedPanel panel(std::move(options));
    panel.jar = panel.folder.path() / "cookies";
    // This failure is missing from the expected lines of the trail below, because no session
    // stands behind it. The 403 further down is there, as otto was logged in when he was refused.
    EXPECT_EQ(login(panel, "otto", "a wrong password").status, 401);
    EXPECT_EQ(login(panel, "otto", kPassword).status, 200);
    EXPECT_EQ(panel.curl("/api/press", posting(R"({"key":4})", panel)).status, 200);
    EXPECT_EQ(panel.curl("/api/fault", posting(R"({"member":"Timer.Enabled"})", panel)).status, 403);
    EXPECT_EQ(panel.curl("/api/logout", posting("{}", panel)).status, 200);
    EXPECT_EQ(panel.curl("/api/audit").status, 401);
    EXPECT_EQ(login(panel, "erik", kPassword).status, 200);

    // Read while the server is still running, so an entry has to be in the file by the time its
    // answer has reached the client.
    auto text = contents(file);
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_EQ(text.find("a wrong password"), std::string::npos);
    struct Expected {
        const char* action;
        const char* user;
        const char* outcome;
    };
    // In the order of the requests. The wrong login and the request for /api/audit without a
    // session have no line, and the size check below would catch one that slipped in.
    const std::vector<Expected> expected { { "login", "otto", "done" }, { "press", "otto", "done" },
        { "fault", "otto", "refused (403): POST /api/fault needs the role engineer; otto is operator" },
        { "logout", "otto", "done" }, { "login", "erik", "done" } };
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].dump());
        EXPECT_EQ(lines[i]["action"], expected[i].action);
        EXPECT_EQ(lines[i]["user"], expected[i].user);
        EXPECT_EQ(lines[i]["outcome"], expected[i].outcome);
        EXPECT_EQ(lines[i]["address"], "127.0.0.1");
        EXPECT_TRUE(lines[i]["time"].get<std::string>().ends_with("Z"));
    }
    EXPECT_EQ(lines[1]["arguments"], nlohmann::json({ { "key", 4 } }));
    EXPECT_EQ(lines[1]["role"], "operator");

    // The wrong password was nobody's yet: the refusal log has it, short.
    auto refused = nlohmann::json::parse(contents(state.path() / "audit.refused.jsonl"));
    // The file was parsed whole as one JSON value, and a second line would have made that throw.
    // It therefore holds exactly one entry, and the GET of /api/audit without a login left none.
    EXPECT_EQ(refused["user"], "otto");
    EXPECT_TRUE(refused["role"].is_null());
    EXPECT_EQ(refused["path"], "/api/login");
    EXPECT_EQ(refused["outcome"], "refused (401): wrong user name or password");
    EXPECT_EQ(contents(state.path() / "audit.refused.jsonl").find("a wrong password"), std::string::npos);

    // The engineer reads it from a time on.
    auto since = lines[3]["time"].get<std::string>();
    // The start is inclusive. lines[3] is the logout, after the login, the press and the refused
    // fault, so the page begins with it and the login of erik follows.
    auto page = nlohmann::json::parse(panel.curl("/api/audit?since=" + since).body);
    ASSERT_GE(page["entries"].size(), 2u) << page.dump();
    EXPECT_EQ(page["entries"][0]["action"], "logout");
    EXPECT_FALSE(page["more"]);
}

TEST(PanelAudit, TheTrailRotatesBySizeAndReadsAcrossItsFiles)
{
    sim::TempFolder folder;
    auto file = folder.path() / "audit.jsonl";
    {
        // With no retention, the oldest files go.
        panel::AuditTrail trail(file, 1000, std::chrono::hours(0));
        // Forty entries are more than the kept files can hold at 1000 bytes each, so rotation has
        // to drop some: the highest kept number exists and the one after it does not.
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(trail.append({ { "action", "press" }, { "arguments", { { "key", i } } } }));
        EXPECT_TRUE(fs::exists(rotatedName(file, 1)));
        EXPECT_TRUE(fs::exists(rotatedName(file, panel::AuditTrail::kKeptFiles)));
        EXPECT_FALSE(fs::exists(rotatedName(file, panel::AuditTrail::kKeptFiles + 1)));
    }
    // Generation 0 stands for the current file. The first trail went out of scope before this, so
    // no open trail still writes to files that are removed here.
    for (int generation = 0; generation <= panel::AuditTrail::kKeptFiles; ++generation)
        fs::remove(generation == 0 ? file : rotatedName(file, generation));
    // Within the retention, none goes: the first entry stays.
    panel::AuditTrail trail(file, 1000);
    // This trail was made without the third argument, so the default retention holds and files are
    // kept beyond kKeptFiles, as entries only moments old are still within it.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(trail.append({ { "action", "press" }, { "arguments", { { "key", i } } } }));
    EXPECT_TRUE(fs::exists(rotatedName(file, panel::AuditTrail::kKeptFiles + 1)));
    EXPECT_LE(fs::file_size(file), 1000u);
    EXPECT_EQ(
        fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // An empty time reads from the very beginning. The second argument limits the size of the
    // answer and not the number of entries: a limit of 200 cuts these 100 entries short further
    // down, while 1 << 20 lets them all through.
    auto all = nlohmann::json::parse(trail.since("", 1 << 20).json)["entries"];
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()["arguments"]["key"], 0) << "the oldest kept";
    EXPECT_EQ(all.back()["arguments"]["key"], 99) << "the newest last";
    // Each key is one more than the key before it, so no entry was lost, doubled or put out of
    // order where one file ends and the next begins.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i]["arguments"]["key"].get<int>(), all[i - 1]["arguments"]["key"].get<int>() + 1);
    auto cut = trail.since("", 200);
    EXPECT_TRUE(cut.more);
}

// The brake and the idle end against a clock of the test's own.
TEST(PanelLoginBrake, LetsTheRightPasswordInAgainAfterTheWindow)
{
    panel::Logins logins(std::chrono::seconds(60));
    auto start = panel::Logins::Clock::now();
    // begin() returns nothing when an attempt may go on, and the attempt counts as a failure
    // unless succeeded() is called. Calling it kFailures times, one second apart, fills the count
    // without any password being checked.
    for (std::size_t i = 0; i < panel::Logins::kFailures; ++i)
        EXPECT_FALSE(logins.begin("erik", "10.0.0.1", start + std::chrono::seconds(i)));
    // At second 10 the wait is 50 seconds, so the brake lifts 60 seconds after the first attempt,
    // not after the latest.
    auto wait = logins.begin("erik", "10.0.0.1", start + std::chrono::seconds(10));
    ASSERT_TRUE(wait);
    EXPECT_EQ(*wait, std::chrono::seconds(50));
    // Either count is enough by itself: the name is held back from an address not seen before, and
    // the address is held back with a name not seen before.
    EXPECT_TRUE(logins.begin("erik", "10.0.0.2", start + std::chrono::seconds(10))) << "per name";
    EXPECT_TRUE(logins.begin("vera", "10.0.0.1", start + std::chrono::seconds(10))) << "per address";
    auto later = start + panel::Logins::kWindow + std::chrono::seconds(1);
    ASSERT_FALSE(logins.begin("erik", "10.0.0.1", later));
    auto [token, who] = logins.succeeded({ "erik", panel::Role::Engineer }, "10.0.0.1", later, later);
    // This lookup at second 59 restarts the idle time, so the session is still found at 118, which
    // is 59 seconds later. From there to 178 is exactly 60 seconds, and that is already too long.
    EXPECT_EQ(logins.find(token, later + std::chrono::seconds(59))->person.name, "erik");
    EXPECT_TRUE(logins.find(token, later + std::chrono::seconds(118))) << "each request keeps it alive";
    EXPECT_FALSE(logins.find(token, later + std::chrono::seconds(178))) << "ended after a minute idle";
}

}

// The panel under attack from the plant network: many source addresses of 127.0.0.0/8,
// over TLS, against one panel with a users file, shared by the tests below.
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// An answer; its status 0 when none came.
struct Answer : http::response<http::string_body> {
    // Cast to int so that the tests can compare it with plain literals without mixing signed and
    // unsigned.
    int status() const { return static_cast<int>(result_int()); }
};

// One kept-alive HTTPS connection from an address of the test's choosing, every step
// within a time.
class TlsClient {
public:
    // One context for all the clients. The certificate is self-signed, so it serves as its own
    // authority, and with verify_peer the handshake fails against any server that presents another
    // one.
    static asio::ssl::context& trust()
    {
        static asio::ssl::context context = [] {
            asio::ssl::context made(asio::ssl::context::tls_client);
            made.load_verify_file(Certificate::shared().cert.string());
            made.set_verify_mode(asio::ssl::verify_peer);
            return made;
        }();
        return context;
    }

    TlsClient(int port, const std::string& from)
        : m_port(port)
    {
        beast::error_code error;
        auto& socket = m_stream.next_layer();
        socket.open(tcp::v4(), error);
        if (!error)
            socket.bind({ asio::ip::make_address(from), 0 }, error);
        if (!error)
            socket.connect({ asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port) }, error);
        if (error)
            return;
        socket.set_option(tcp::no_delay(true), error);
        m_stream.async_handshake(
            asio::ssl::stream_base::client, [&](beast::error_code shaken) { error = shaken; });
        // The order matters: error is filled in by the handler that runs inside within(), so it
        // can be read only afterwards.
        m_open = within() && !error;
    }

    bool open() const { return m_open; }

    Answer ask(http::verb method, const std::string& target, const std::string& body = {},
        const std::string& cookie = {}, const std::string& csrf = {})
    {
        Answer response;
        // A new Beast response starts out as 200 OK. Without this an unanswered request would look
        // like a success.
        response.result(0);
        if (!m_open)
            return response;
        // The 11 stands for HTTP/1.1, where a connection stays open unless one side says
        // otherwise. One client can therefore ask many times after a single handshake.
        http::request<http::string_body> request { method, target, 11 };
        request.set(http::field::host, "127.0.0.1:" + std::to_string(m_port));
        if (!body.empty())
            request.set(http::field::content_type, "application/json");
        if (!cookie.empty())
            request.set(http::field::cookie, cookie);
        if (!csrf.empty())
            request.set("X-CSRF-Token", csrf);
        request.body() = body;
        // Sets Content-Length from the body, so it has to come after the body is in place.
        request.prepare_payload();
        beast::error_code error;
        http::async_write(m_stream, request, [&](beast::error_code wrote, std::size_t) { error = wrote; });
        // A connection that failed once is not used again: it is marked as closed, and later calls
        // return status 0 at once.
        if (!within() || error)
            return m_open = false, response;
        // The buffer belongs to the client and not to this call, because a read may take in bytes
        // beyond the end of this answer, and they belong to the next.
        http::async_read(m_stream, m_buffer, static_cast<http::response<http::string_body>&>(response),
            [&](beast::error_code read, std::size_t) { error = read; });
        if (!within() || error)
            m_open = false;
        return response;
    }

private:
    // Runs what was started to its end, or closes the connection after kAnswer.
    bool within()
    {
        // A context that ran out of work stays stopped, and without a restart the next run would
        // return at once without doing anything.
        m_io.restart();
        m_io.run_for(kAnswer);
        // Stopped means that no work was left, so the handler has run. If the time ran out first,
        // the operation is still pending and the context is not stopped.
        if (m_io.stopped())
            return true;
        beast::error_code ignored;
        m_stream.next_layer().close(ignored);
        m_io.restart();
        // Closing the socket completes the pending operation with an error, and running on lets
        // its handler finish before this returns. The handlers write to local variables of the
        // caller by reference, which would be gone if one ran later.
        m_io.run();
        return false;
    }

    int m_port;
    // Declared before the stream, which is built on it and has to be destroyed first.
    asio::io_context m_io;
    beast::ssl_stream<tcp::socket> m_stream { m_io, trust() };
    beast::flat_buffer m_buffer;
    bool m_open { false };
};

struct Session {
    int status { 0 };
    std::string cookie;
    std::string csrf;
};

Session logIn(TlsClient& client, const std::string& user, const std::string& password)
{
    auto reply = client.ask(
        http::verb::post, "/api/login", nlohmann::json { { "user", user }, { "password", password } }.dump());
    Session session { static_cast<int>(reply.result_int()), {}, {} };
    // The body is read only after a success: without an answer it is empty, and parsing it would
    // throw.
    if (session.status == 200) {
        auto cookie = std::string(reply[http::field::set_cookie]);
        // Keeps just the pair that a client sends back: "bobbin_session=abc; HttpOnly; Secure"
        // becomes "bobbin_session=abc".
        session.cookie = cookie.substr(0, cookie.find(';'));
        session.csrf = nlohmann::json::parse(reply.body())["csrf"];
    }
    return session;
}

// The people from a users file, the trail rotating at 64 KB, and silent connections kept
// until the panel needs their places, so that only eviction makes room.
struct Attacked {
    sim::TempFolder state;
    fs::path usersFile = state.path() / "users";
    fs::path auditFile = state.path() / "audit.jsonl";
    // Optional because the users file and the options have to be ready before the server can
    // start. As the last member it is also destroyed first, while the folder with its audit files
    // still exists.
    std::optional<ServedPanel> panel;

    Attacked()
    {
        panel::Users made;
        made.add("erik", panel::Role::Engineer, kPassword);
        made.add("otto", panel::Role::Operator, kPassword);
        made.save(usersFile);
        auto options = tlsOptions();
        // Loaded back from the file just saved instead of being passed on in memory, so the logins
        // below depend on what the file holds.
        options.users = std::make_shared<const panel::Users>(panel::Users::load(usersFile));
        options.audit = std::make_shared<panel::AuditTrail>(auditFile, 64 * 1024);
        options.times.firstByte = std::chrono::minutes(1);
        panel.emplace(std::move(options));
    }
};

struct PanelUnderAttack : ::testing::Test {
    // Runs once before the first test of the suite, so the tests share one server, its login
    // counts and its audit files. Each test therefore uses source addresses of its own, such as
    // 127.3.x.x or 127.6.x.x, and picks out its entries by them.
    static void SetUpTestSuite() { attacked = new Attacked(); }
    static void TearDownTestSuite()
    {
        delete attacked;
        attacked = nullptr;
    }
    static int port() { return attacked->panel->port; }
    static Attacked* attacked;
};
Attacked* PanelUnderAttack::attacked = nullptr;

TEST_F(PanelUnderAttack, StrangersPostingAThousandLongBodiesLeaveTheEngineersEntry)
{
    TlsClient engineer(port(), "127.3.0.1");
    auto session = logIn(engineer, "erik", kPassword);
    ASSERT_EQ(session.status, 200);
    ASSERT_EQ(
        engineer.ask(http::verb::post, "/api/header", R"({"event":"present"})", session.cookie, session.csrf)
            .status(),
        200);

    // About 60 KB each, below the size at which the panel answers 413. Kept in the trail, which
    // rotates at 64 KB, a thousand of these would soon push the engineer's entry into ever older
    // files.
    std::string body = R"({"key":")" + std::string(60 * 1024, 'x') + R"("})";
    constexpr int kAddresses = 4;
    for (int address = 1; address <= kAddresses; ++address) {
        TlsClient stranger(port(), "127.3.1." + std::to_string(address));
        for (int i = 0; i < 250; ++i)
            ASSERT_EQ(stranger.ask(http::verb::post, "/api/press", body).status(), 401) << i;
    }

    auto page = nlohmann::json::parse(engineer.ask(http::verb::get, "/api/audit", {}, session.cookie).body());
    auto entries = page["entries"];
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const nlohmann::json& entry) {
        return entry["user"] == "erik" && entry["action"] == "header" && entry["outcome"] == "done";
    })) << page.dump();
    // The strangers' refusals: short, and their share per address only.
    std::ifstream refusals(attacked->state.path() / "audit.refused.jsonl");
    int fromStrangers = 0;
    for (std::string line; std::getline(refusals, line);) {
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 200);
        auto entry = nlohmann::json::parse(line);
        if (entry["address"].get<std::string>().starts_with("127.3.1.")) {
            ++fromStrangers;
            EXPECT_EQ(entry["method"], "POST");
            EXPECT_EQ(entry["path"], "/api/press");
            EXPECT_FALSE(entry.contains("arguments"));
        }
    }
    // Each of the four addresses sent 250 refused requests, but only the first kRefusalsPerAddress
    // of each may be in the log. A stranger can thus not fill it from one address.
    EXPECT_EQ(fromStrangers, kAddresses * static_cast<int>(panel::AuditTrail::kRefusalsPerAddress));
}

TEST_F(PanelUnderAttack, RefusedChangesAndMalformedLoginsAreAuditedShortBeforeAnyHash)
{
    struct Case {
        const char* what;
        std::string target;
        std::string body;
        int status;
    };
    const std::vector<Case> cases {
        { "a name over the limit", "/api/login",
            nlohmann::json { { "user", std::string(60 * 1024, 'n') }, { "password", "x" } }.dump(), 400 },
        { "a login that is not JSON", "/api/login", "user=erik", 400 },
        { "a password that is a number", "/api/login", R"({"user":"erik","password":12345678})", 400 },
        { "a path with ..", "/api/../api/press", R"({"key":4})", 400 },
        { "a change before a login", "/api/press", R"({"key":4})", 401 },
    };
    // All cases come from one address that no other test uses, so its entries can be picked out of
    // the shared log. The number of cases has to stay within the refusals kept for one address.
    TlsClient client(port(), "127.3.2.1");
    for (auto const& [what, target, body, status] : cases)
        EXPECT_EQ(client.ask(http::verb::post, target, body).status(), status) << what;
    // curl, told to wait for a 100 Continue, gets the 413 before it sends the body.
    auto big = attacked->state.path() / "big.json";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // curl reads it.
    std::ofstream(big) << std::string(70 * 1024, ' ');
    auto tooLong = attacked->panel->curl("/api/press",
        { "--interface", "127.3.2.1", "-H", "Content-Type: application/json", "-H", "Expect: 100-continue",
            "--data-binary", "@" + big.string() });
    EXPECT_EQ(tooLong.status, 413) << tooLong.failure;

    std::ifstream refusals(attacked->state.path() / "audit.refused.jsonl");
    std::vector<nlohmann::json> mine;
    for (std::string line; std::getline(refusals, line);)
        if (auto entry = nlohmann::json::parse(line); entry["address"] == "127.3.2.1")
            mine.push_back(entry);
    // One entry for each case and one for the 413. The requests went out one after another, so
    // entry i belongs to case i and the 413 comes last.
    ASSERT_EQ(mine.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(mine[i]["outcome"].get<std::string>().starts_with(
            "refused (" + std::to_string(cases[i].status) + ")"))
            << mine[i].dump();
        EXPECT_LT(mine[i].dump().size(), 1024u);
        EXPECT_TRUE(mine[i]["user"].is_null()) << "no name is kept from a refused body";
    }
    EXPECT_TRUE(mine.back()["outcome"].get<std::string>().starts_with("refused (413)"));
}

// A right login from a fresh address, while others flood the logins from `addresses`
// addresses, each sending up to `each` wrong ones with names of their own.
TEST_F(PanelUnderAttack, ARightLoginFromAFreshAddressGoesThroughDuringLoginFloods)
{
    struct Flood {
        const char* what;
        int addresses;
        int each;
        int threads;
    };
    int round = 0;
    for (auto const& [what, addressCount, eachCount, threadCount] :
        { Flood { "distinct wrong names from 16 addresses", 16, 1000, 16 },
            Flood { "five wrong logins from each of 150 addresses", 150, 5, 50 } }) {
        // Copied: a lambda of clang 14 cannot capture a structured binding.
        int addresses = addressCount;
        int each = eachCount;
        int threads = threadCount;
        SCOPED_TRACE(what);
        ++round;
        std::atomic<bool> flooding { true };
        std::atomic<int> answered { 0 };
        std::vector<std::thread> flood;
        for (int thread = 0; thread < threads; ++thread)
            flood.emplace_back([&, thread, round] {
                for (int address = thread; address < addresses && flooding; address += threads) {
                    auto from = "127.4." + std::to_string(round * 10 + address / 200) + "."
                        + std::to_string(1 + address % 200);
                    TlsClient client(port(), from);
                    for (int i = 0; i < each && flooding && client.open(); ++i) {
                        logIn(client, "guess-" + std::to_string(address) + "-" + std::to_string(i),
                            "wrong guess");
                        ++answered;
                    }
                }
            });
        // Past the flood's first second, when each of its addresses has tried once.
        auto began = Clock::now();
        // Goes on only when 20 logins have returned and a full second has passed, so the flood is
        // really under way. If that does not happen, kAnswer ends the wait and the count at the
        // end fails.
        for (auto until = began + kAnswer;
             (answered < 20 || Clock::now() < began + 1s) && Clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        auto start = Clock::now();
        TlsClient fresh(port(), "127.5.0." + std::to_string(round));
        auto session = logIn(fresh, "otto", kPassword);
        auto took = Clock::now() - start;
        // Tells the flood to stop before the join. The checks come only after it, since leaving
        // the scope with threads still running would end the whole program.
        flooding = false;
        for (auto& thread : flood)
            thread.join();
        EXPECT_EQ(session.status, 200);
        // Served, not jammed behind the flood (it once waited 32 s and more). How fast is the
        // benchmark's to say; a sanitizer tree on a loaded machine takes over a second.
        EXPECT_LT(took, 5s) << std::chrono::duration<double>(took).count() << " s";
        EXPECT_GT(answered.load(), 20);
    }
}

// A full table degrades to a slow-down of failures, never to refusing a newcomer; the
// table stays bounded and empties with the window.
TEST(PanelLoginBrake, AFullTableRefusesNoNewcomer)
{
    panel::Logins logins;
    auto now = panel::Logins::Clock::now();
    // The larger of the two limits, so that this many different names and addresses fill both
    // tables, with 100 to spare.
    auto most = std::max(panel::Logins::kWatchedAddresses, panel::Logins::kWatchedNames);
    for (std::size_t i = 0; i < most + 100; ++i)
        ASSERT_FALSE(logins.begin("guess" + std::to_string(i),
            "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), now));
    EXPECT_TRUE(logins.crowded());
    // More were tried than fit, yet the number watched is exactly the sum of both limits.
    EXPECT_EQ(logins.watched(), panel::Logins::kWatchedAddresses + panel::Logins::kWatchedNames);
    EXPECT_FALSE(logins.begin("erik", "10.9.9.9", now)) << "a newcomer goes on to its check";
    auto [token, who] = logins.succeeded({ "erik", panel::Role::Engineer }, "10.9.9.9", now, now);
    EXPECT_EQ(logins.find(token, now)->person.name, "erik");
    // An address in the table keeps its brake.
    for (std::size_t i = 1; i < panel::Logins::kFailures; ++i)
        EXPECT_FALSE(logins.begin("other" + std::to_string(i), "10.1.0.0", now));
    EXPECT_TRUE(logins.begin("erik", "10.1.0.0", now));
    auto later = now + panel::Logins::kWindow + 1s;
    EXPECT_FALSE(logins.begin("erik", "10.9.9.8", later));
    EXPECT_FALSE(logins.crowded());
    // The old entries went when their window was over. The one attempt just made leaves a name and
    // an address, hence 2.
    EXPECT_EQ(logins.watched(), 2u);
}

TEST_F(PanelUnderAttack, SilentConnectionsGiveWayToANewClient)
{
    for (int addresses : { 64, 256 }) {
        SCOPED_TRACE(std::to_string(addresses) + " addresses");
        // Connected, and never a byte sent.
        std::vector<loopback::Client> silent;
        // Each address opens as many connections as it may, so none of them is turned away for its
        // own share. The third part of the address moves on after 200: number 200 connects from
        // 127.6.1.1.
        for (int address = 0; address < addresses; ++address)
            for (std::size_t i = 0; i < panel::limits::kConnectionsPerAddress; ++i) {
                auto client = loopback::Client::connect(port(),
                    "127.6." + std::to_string(address / 200) + "." + std::to_string(1 + address % 200));
                if (client)
                    silent.push_back(std::move(*client));
            }
        EXPECT_EQ(silent.size(), addresses * panel::limits::kConnectionsPerAddress);
        // A connect succeeds as soon as the system has queued it. The pause gives the panel time
        // to accept the connections, so that the new client meets a full house.
        std::this_thread::sleep_for(200ms);
        TlsClient fresh(port(), "127.7.0." + std::to_string(addresses / 64));
        EXPECT_TRUE(fresh.open());
        // This route is open without a login, so 200 shows that the newcomer was really served and
        // did not merely finish its handshake.
        EXPECT_EQ(fresh.ask(http::verb::get, "/api/session").status(), 200);
    }
}

// curl from an address that holds its share of connections gets the 429 over TLS.
TEST_F(PanelUnderAttack, OneConnectionTooManyFromAnAddressGets429OverTls)
{
    // Kept in the vector so that the connections stay open until the test ends. The share of the
    // address is used up by them, and curl below is the one too many.
    std::vector<loopback::Client> held;
    for (std::size_t i = 0; i < panel::limits::kConnectionsPerAddress; ++i)
        if (auto client = loopback::Client::connect(port(), "127.8.0.1"))
            held.push_back(std::move(*client));
    std::this_thread::sleep_for(100ms);
    auto refused = attacked->panel->curl("/api/session", { "--interface", "127.8.0.1" });
    EXPECT_EQ(refused.status, 429) << refused.failure;
    EXPECT_TRUE(refused.hasHeader("retry-after: ")) << refused.headers;
    EXPECT_NE(refused.body.find("too many connections from 127.8.0.1"), std::string::npos) << refused.body;
}

// openssl s_client as the peer: no suite without forward secrecy or authenticated
// encryption, and a client that comes back resumes its session.
TEST_F(PanelUnderAttack, TlsTakesForwardSecretAeadSuitesAndResumesSessions)
{
    auto output = attacked->state.path() / "s_client";
    auto connect = "127.0.0.1:" + std::to_string(port());
    struct Suite {
        const char* cipher;
        bool taken;
    };
    // The first two suites have both properties. The next two exchange ephemeral keys but encrypt
    // in CBC mode with a separate MAC, and the last is authenticated but has no ephemeral key
    // exchange.
    for (auto [cipher, taken] : { Suite { "ECDHE-ECDSA-AES128-GCM-SHA256", true },
             Suite { "ECDHE-ECDSA-CHACHA20-POLY1305", true }, Suite { "ECDHE-ECDSA-AES128-SHA", false },
             Suite { "ECDHE-ECDSA-AES256-SHA384", false }, Suite { "AES128-GCM-SHA256", false } }) {
        // Held to TLS 1.2 because -cipher does not govern the suites of TLS 1.3. With no input
        // s_client leaves after the handshake, so its exit status tells whether the suite was
        // accepted.
        auto status
            = run({ "openssl", "s_client", "-connect", connect, "-tls1_2", "-cipher", cipher }, output);
        EXPECT_EQ(status == 0, taken) << cipher << ": " << contents(output);
    }
    // A request of its own, so that the client stays for the session's ticket.
    auto asking = "GET /api/session HTTP/1.0\r\nHost: " + connect + "\r\n\r\n";
    auto session = attacked->state.path() / "tls-session";
    for (auto version : { "-tls1_2", "-tls1_3" }) {
        SCOPED_TRACE(version);
        ASSERT_EQ(run({ "openssl", "s_client", "-connect", connect, version, "-ign_eof", "-sess_out",
                          session.string() },
                      output, asking),
            0)
            << contents(output);
        EXPECT_NE(contents(output).find("New, TLSv1."), std::string::npos) << contents(output);
        // Offers the session saved by the run before. Each run truncates the output file, so the
        // "Reused" looked for below cannot come from an earlier one.
        ASSERT_EQ(run({ "openssl", "s_client", "-connect", connect, version, "-ign_eof", "-sess_in",
                          session.string() },
                      output, asking),
            0);
        EXPECT_NE(contents(output).find("Reused, TLSv1."), std::string::npos) << contents(output);
        EXPECT_NE(contents(output).find("HTTP/1.0 200"), std::string::npos) << contents(output);
    }
}

TEST(PanelStartChecks, EachRefusesWithAClearMessage)
{
    sim::TempFolder folder;
    panel::Users made;
    made.add("ana", panel::Role::Operator, kPassword);
    auto good = folder.path() / "good";
    made.save(good);
    auto line = contents(good);
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        const char* says;
    };
    for (auto const& [what, text, mode, says] :
        std::vector<Case> { { "readable by others", line, 0644, "can be read by others (mode 0644)" },
            { "readable by its group", line, 0640, "can be read by its group" },
            { "a name twice", line + line, 0600, ":2: ana is on line 1 already" },
            { "a malformed hash", "ana operator $argon2id$v=19$m=65536\n", 0600,
                ":1: the hash of ana is not an Argon2id hash" } }) {
        SCOPED_TRACE(what);
        auto users = folder.path() / "users";
        std::ofstream(users) << text;
        // Set in every round: writing to a file that already exists keeps its old mode, so the
        // 0640 of one case would otherwise carry over to the next.
        chmod(users.c_str(), mode);
        auto output = folder.path() / "output";
        EXPECT_EQ(run({ BOBBIN_PANEL_PROGRAM, "--listen", "127.0.0.1:0", "--project",
                          fs::path(BOBBIN_SOURCE_DIR) / "demo", "--users", users.string() },
                      output),
            1);
        EXPECT_NE(contents(output).find(says), std::string::npos) << contents(output);
    }

    // An audit file others could read is made its owner's alone.
    auto audit = folder.path() / "audit.jsonl";
    std::ofstream(audit) << "";
    chmod(audit.c_str(), 0644);
    panel::AuditTrail trail(audit);
    EXPECT_EQ(
        fs::status(audit).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // An expired certificate, made by openssl ca, is warned of; the test's own, good for
    // two days, too.
    auto key = folder.path() / "key.pem";
    auto request = folder.path() / "request.csr";
    auto expired = folder.path() / "expired.pem";
    auto log = folder.path() / "openssl.log";
    // openssl ca needs a database and a serial number even for a single certificate. An empty
    // index, a serial of 01 and a policy that asks for nothing but a common name are enough.
    std::ofstream(folder.path() / "index.txt") << "";
    std::ofstream(folder.path() / "serial") << "01\n";
    std::ofstream(folder.path() / "ca.cnf")
        << "[ca]\ndefault_ca=x\n[x]\ndatabase=" << (folder.path() / "index.txt").string()
        << "\nnew_certs_dir=" << folder.path().string() << "\nserial=" << (folder.path() / "serial").string()
        << "\npolicy=p\ndefault_md=sha256\n[p]\ncommonName=supplied\n";
    ASSERT_EQ(run({ "openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1" },
                  log),
        0)
        << contents(log);
    // Used for its explicit start and end dates, which can both lie in the past. With -selfsign
    // the request's own key signs, so the certificate matches the key passed to certificateWarning
    // below.
    ASSERT_EQ(run({ "openssl", "ca", "-batch", "-config", (folder.path() / "ca.cnf").string(), "-selfsign",
                      "-keyfile", key.string(), "-in", request.string(), "-out", expired.string(),
                      "-startdate", "20200101000000Z", "-enddate", "20200102000000Z" },
                  log),
        0)
        << contents(log);
    auto warning = panel::certificateWarning({ expired, key });
    ASSERT_TRUE(warning);
    // The two spaces before the 2 belong there: OpenSSL pads the day to two places.
    EXPECT_NE(warning->find("expired on Jan  2 00:00:00 2020 GMT"), std::string::npos) << *warning;
    auto soon = panel::certificateWarning({ Certificate::shared().cert, Certificate::shared().key });
    ASSERT_TRUE(soon);
    EXPECT_NE(soon->find("expires on"), std::string::npos) << *soon;
    ServedPanel served(tlsOptions());
    auto session = nlohmann::json::parse(served.curl("/api/session").body);
    // The days left may tick over between the two readings: the warning up to them is the same.
    auto named = soon->substr(0, soon->find(", in "));
    // Compares only as much of the answer as the text before ", in ", so the session route has to
    // report the same warning and the same date as certificateWarning.
    EXPECT_EQ(session["certificate"].get<std::string>().substr(0, named.size()), named);
}

}
