#pragma once

// What the access room decides and answers for each request of the server, on its one
// network thread: whether the request may reach the panel at all (the host rule, a page
// of another origin), who sent it (the session cookie), whether they may use its route
// (the least role, the page's origin or the session's CSRF token), the logins and logouts
// themselves, and the audit trail's entry of what was asked and how it ended. It answers
// in HttpReply and knows no route: the server above hands it the least role of each.

#include <bobbin/access/access_guard.h>
#include <bobbin/access/audit_trail.h>
#include <bobbin/access/logins.h>
#include <bobbin/access/users.h>
#include <bobbin/http/reply.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}

namespace panel {

class HashQueue;

struct GatekeeperOptions {
    // Any Host may be named (people log in instead of the loopback rule).
    bool anyHost { false };
    // When set, every request but the page's files and the login needs a person logged in
    // with a role that reaches the route's.
    std::shared_ptr<const Users> users {};
    // A session ends after this long without a request.
    std::chrono::seconds sessionIdle { Logins::kDefaultIdle };
    // Where each change, login and logout is written down, when set.
    std::shared_ptr<AuditTrail> audit {};
    // Told to the page: the panel is reached beyond loopback without TLS, on purpose.
    bool insecureRemote { false };
    // Told to the page: the certificate has expired, or will soon.
    std::optional<std::string> certificateWarning {};
};

// One request as the access room sees it.
struct Caller {
    std::string address {};
    bool secure { false };
    // "" when the request's header could not be read.
    std::string method {};
    std::string target {};
    // The headers it needs; "" when absent.
    std::string host {};
    std::string origin {};
    std::string cookie {};
    std::string csrf {};
    // Who sent it, once found().
    std::optional<LoggedIn> who {};

    bool reads() const { return method == "GET" || method == "HEAD"; }
};

// A login's answer: `who` logged in when it was right; given after `wait` (a failure
// while the brake's tables are full). `audited`: its entry is written already.
struct LoginAnswer {
    HttpReply reply;
    bool audited { false };
    std::optional<LoggedIn> who {};
    std::chrono::milliseconds wait { 0 };
};

class Gatekeeper {
public:
    // `hashes` checks the passwords; the answers come back through `io`.
    Gatekeeper(GatekeeperOptions options, boost::asio::io_context& io, HashQueue* hashes);

    bool logins() const { return m_logins.has_value(); }
    bool audits() const { return m_options.audit != nullptr; }

    // A refusal of the request as its headers stand: a change from a page of another
    // origin (the connection is then closed), or a host the loopback rule does not admit.
    // Else finds who sent it.
    std::optional<HttpReply> admit(Caller& caller);
    // A refusal of the route `method` `path`, whose least role is `least` (nothing:
    // anyone), for who sent it: not logged in, a role too low, a change without the page's
    // origin or the session's CSRF token.
    std::optional<HttpReply> admit(const Caller& caller, const std::string& method, const std::string& path,
        std::optional<Role> least) const;

    // Settles a login whose password was checked, on the network thread: its answer.
    using Settle = std::function<LoginAnswer()>;
    // A login of the JSON body `body` (zeroed here), sent as `contentType`: its answer at
    // once, or nothing when the password is being checked. `later` then gets, on the
    // network thread, what settles it; a caller gone meanwhile drops it unsettled, and the
    // attempt counts as failed.
    std::optional<LoginAnswer> login(const Caller& caller, const std::string& contentType, std::string& body,
        std::function<void(Settle)> later);
    HttpReply logout(const Caller& caller);
    // What the page is told of its session: whether people log in, who is, their CSRF token.
    HttpReply session(const Caller& caller) const;
    // Whether the session of `token` is still there.
    bool alive(const std::string& token) const;
    std::string sessionToken(const Caller& caller) const;

    // An entry of the audit trail by whoever sent the request (or `name`, who tried to log
    // in): in full of a person, short in the refusal log of nobody in particular.
    void audit(const Caller& caller, const std::string& action, const std::string& arguments,
        const std::string& outcome, const std::optional<Person>& person, const std::string& name = {});
    // The entry of an answer that nothing wrote down yet: of the change `action` it was
    // ("" when none was asked), or of a refusal of a change, or of a request that could not
    // be read (a slow one aside).
    void auditAnswer(
        const Caller& caller, const std::string& action, const std::string& body, const HttpReply& reply);
    // The trail itself, whose pages are read off the network thread.
    std::shared_ptr<AuditTrail> trail() const { return m_options.audit; }

    // A note of what could not be written; set by the server.
    std::function<void(const std::string&)> failed;

private:
    LoginAnswer loggedIn(const Caller& caller, const std::string& name, std::optional<Role> role,
        Logins::Clock::time_point began);
    std::string sessionCookie(const std::string& token, bool ending, bool secure) const;

    GatekeeperOptions m_options;
    boost::asio::io_context& m_io;
    HashQueue* m_hashes;
    AccessGuard m_guard;
    std::optional<Logins> m_logins;
};

}
