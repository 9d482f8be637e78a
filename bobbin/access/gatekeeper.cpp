/*
 * Admits requests, runs logins and logouts, and words the audit entries for them. The one-argument
 * admit() comes first: it judges the headers and fills caller.who, which the other admit(),
 * logout(), session() and auditAnswer() rely on. A login makes its cheap checks at once, has the
 * password verified on the hash queue and comes back through the io_context to loggedIn(), which
 * opens the session. Sessions exist only when users are configured; login() and logout() use
 * m_logins without asking, so the server must call them only when logins() is true.
 */
#include <bobbin/access/gatekeeper.h>

#include <bobbin/access/hash_queue.h>
#include <bobbin/access/roles.h>
#include <bobbin/http/limits.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>

#include <boost/asio/post.hpp>

#include <nlohmann/json.hpp>

#include <sodium.h>

namespace panel {

namespace {

HttpReply withRetry(HttpReply reply)
{
    reply.headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
    return reply;
}

}

// The guard and the logins are built from m_options, since `options` has been moved from by then.
// This depends on m_options being declared before them.
Gatekeeper::Gatekeeper(GatekeeperOptions options, boost::asio::io_context& io, HashQueue* hashes)
    : m_options(std::move(options))
    , m_io(io)
    , m_hashes(hashes)
    , m_guard(m_options.anyHost)
    , m_logins(m_options.users ? std::optional<Logins>(m_options.sessionIdle) : std::nullopt)
{
}

std::optional<HttpReply> Gatekeeper::admit(Caller& caller)
{
    // A page of another origin may not change anything; the panel's own page names its own.
    auto scheme = caller.secure ? "https://" : "http://";
    if (!caller.reads() && !caller.origin.empty()
        && !host::equalsIgnoringCase(caller.origin, scheme + caller.host)) {
        auto reply = HttpReply::error(403,
            "a page of another origin ('" + wire::excerpt(caller.origin) + "') may not change the panel");
        reply.close = true;
        return reply;
    }
    if (auto denial = m_guard.check(AccessRequest { caller.host }))
        return HttpReply::error(denial->status, denial->message);
    // Cleared first, so that a person found for an earlier request does not stay on the caller
    // when this cookie finds nobody.
    caller.who.reset();
    if (m_logins)
        caller.who = m_logins->find(cookieValue(caller.cookie, Logins::kCookie), Logins::Clock::now());
    return std::nullopt;
}

// Without users every route is open here, and the host rule is what protects the panel. Otherwise
// 401 means nobody is logged in and 403 that the role falls short. The token is asked for even on
// a route without a least role, once a person is known, because a browser sends the cookie by
// itself and it does not show who started the request.
std::optional<HttpReply> Gatekeeper::admit(
    const Caller& caller, const std::string& method, const std::string& path, std::optional<Role> least) const
{
    if (!m_logins)
        return std::nullopt;
    auto const& who = caller.who;
    if (least) {
        if (!who)
            return HttpReply::error(401, "log in first: POST /api/login {\"user\", \"password\"}");
        if (!reaches(who->person.role, *least))
            return HttpReply::error(403,
                method + " " + path + " needs the role " + roleName(*least) + "; " + who->person.name + " is "
                    + roleName(who->person.role));
    }
    // A change needs the page's own origin (any other was refused with the headers) or the
    // session's token, which no other site can read.
    if (!caller.reads() && who && caller.origin.empty() && !sameSecret(caller.csrf, who->csrf))
        return HttpReply::error(
            403, "a change needs the page's Origin or the header X-CSRF-Token of the session");
    return std::nullopt;
}

std::optional<LoginAnswer> Gatekeeper::login(const Caller& caller, const std::string& contentType,
    std::string& text, std::function<void(Settle)> later)
{
    // The body holds a password: it is read here, and no refusal quotes any of it.
    auto const form = "a login is the JSON object {\"user\": TEXT, \"password\": TEXT}";
    if (!isJsonType(contentType))
        return LoginAnswer { HttpReply::error(400, form) };
    // Parsing does not throw: malformed text gives a discarded value, which is no object and gets
    // the same 400 as a missing field. The text is zeroed before the form is judged, so a body
    // refused for its fields is wiped too.
    auto body = nlohmann::json::parse(text, nullptr, false);
    sodium_memzero(text.data(), text.size());
    if (!body.is_object() || body.size() != 2 || !body.contains("user") || !body.contains("password")
        || !body["user"].is_string() || !body["password"].is_string())
        return LoginAnswer { HttpReply::error(400, form) };
    auto name = body["user"].get<std::string>();
    // Zeroed when the last copy goes, whether the check ran or lost its place.
    auto password = std::shared_ptr<std::string>(
        new std::string(body["password"].get<std::string>()), [](std::string* secret) {
            // Deleting alone would leave the password readable in freed memory.
            sodium_memzero(secret->data(), secret->size());
            delete secret;
        });
    body = nullptr;
    // No name is longer: refused before it costs a hash or a place in the brake's tables.
    if (name.empty() || name.size() > Users::kNameCharacters)
        return LoginAnswer { HttpReply::error(
            400, "a user name has 1 to " + std::to_string(Users::kNameCharacters) + " characters") };
    auto rank = m_logins->attempts(caller.address);
    // The same moment goes to begin() and, through the check, to succeeded(), so both speak of one
    // attempt.
    auto began = Logins::Clock::now();
    if (auto wait = m_logins->begin(name, caller.address, began)) {
        audit(caller, "login", {}, "refused (429): too many failed logins", std::nullopt, name);
        auto reply = HttpReply::error(429,
            "too many failed logins for this name or from this address: try again in "
                + std::to_string(wait->count()) + " s");
        reply.headers.emplace_back("Retry-After", std::to_string(wait->count()));
        return LoginAnswer { std::move(reply), true };
    }
    // A hash takes a tenth of a second and 64 MB: on the hash pool, never on this thread.
    auto busy = [this, caller, name, later] {
        // The entry is written when the answer is settled, not here, so a caller who has gone by
        // then leaves none.
        later([this, caller, name] {
            audit(caller, "login", {}, "refused (503): the password checks are busy", std::nullopt, name);
            return LoginAnswer { withRetry(HttpReply::error(503,
                                     "the panel is checking " + std::to_string(limits::kQueuedHashes)
                                         + " logins already: try again in a few seconds")),
                true };
        });
    };
    // Captures copies, because login() has returned by the time this runs; the Gatekeeper itself
    // must outlive it. On the hash pool it only verifies and posts, and leaves the sessions and
    // the audit to the network thread.
    auto check = [this, users = m_options.users, caller, name, password, began, later] {
        std::optional<Role> role;
        // An exception leaves `role` empty, so a check that fails in any way ends as a wrong
        // password and never as a login.
        try {
            role = users->verify(name, *password);
        } catch (...) {
        }
        // Back to the network thread, since the Gatekeeper has no lock of its own around what
        // loggedIn() touches.
        boost::asio::post(m_io, [this, caller, name, role, began, later] {
            later([this, caller, name, role, began] { return loggedIn(caller, name, role, began); });
        });
    };
    // When the queue does not take the check, busy() calls `later` right here, before login()
    // returns nothing. The caller must therefore be ready for `later` during this call.
    if (!m_hashes->submit(rank, std::move(check), busy))
        busy();
    return std::nullopt;
}

// A failure is answered alike for an unknown name and a wrong password. The wait is only handed
// back in the answer; nothing sleeps here, as that would hold up the network thread.
LoginAnswer Gatekeeper::loggedIn(
    const Caller& caller, const std::string& name, std::optional<Role> role, Logins::Clock::time_point began)
{
    if (!role) {
        audit(caller, "login", {}, "refused (401): wrong user name or password", std::nullopt, name);
        // While the brake's tables are full, every failure waits: guessing slows down for
        // all, and nobody's right password is refused.
        auto wait = m_logins->crowded() ? std::chrono::milliseconds(Logins::kCrowdedDelay)
                                        : std::chrono::milliseconds(0);
        return LoginAnswer { HttpReply::error(401, "wrong user name or password"), true, std::nullopt, wait };
    }
    audit(caller, "login", {}, "done", Person { name, *role });
    // The token leaves only in the HttpOnly cookie, which scripts cannot read. The CSRF token goes
    // in the body, because the page has to read it to send it back.
    auto [token, who] = m_logins->succeeded({ name, *role }, caller.address, began, Logins::Clock::now());
    HttpReply reply { 200, "application/json",
        nlohmann::json { { "user", name }, { "role", roleName(*role) }, { "csrf", who.csrf } }.dump() };
    reply.headers.emplace_back("Set-Cookie", sessionCookie(token, false, caller.secure));
    return LoginAnswer { std::move(reply), true, who };
}

// The person comes from caller.who, found before the session ended, so the entry can still name
// them. A caller with no live session gets 200 as well, with loggedOut false and no entry, and the
// cookie is removed in either case.
HttpReply Gatekeeper::logout(const Caller& caller)
{
    auto token = sessionToken(caller);
    if (!token.empty())
        m_logins->end(token);
    if (caller.who)
        audit(caller, "logout", {}, "done", caller.who->person);
    HttpReply reply { 200, "application/json",
        nlohmann::json { { "loggedOut", caller.who.has_value() } }.dump() };
    reply.headers.emplace_back("Set-Cookie", sessionCookie("", true, caller.secure));
    return reply;
}

HttpReply Gatekeeper::session(const Caller& caller) const
{
    // `user` is null while nobody is logged in, and `role` and `csrf` are then absent.
    nlohmann::json body { { "logins", m_logins.has_value() }, { "secure", caller.secure },
        { "insecureRemote", m_options.insecureRemote }, { "user", nullptr },
        { "certificate",
            m_options.certificateWarning ? nlohmann::json(*m_options.certificateWarning)
                                         : nlohmann::json() } };
    if (caller.who) {
        body["user"] = caller.who->person.name;
        body["role"] = roleName(caller.who->person.role);
        body["csrf"] = caller.who->csrf;
    }
    return { 200, "application/json", body.dump() };
}

// Without logins there is no session to lose, so any token counts as alive, the empty one too.
bool Gatekeeper::alive(const std::string& token) const
{
    return !m_logins || m_logins->alive(token, Logins::Clock::now());
}

std::string Gatekeeper::sessionToken(const Caller& caller) const
{
    return cookieValue(caller.cookie, Logins::kCookie);
}

// Ending a session sends the same name and path with an empty value and Max-Age=0, since a browser
// replaces a cookie only when these match. Secure is added only under TLS, because over plain HTTP
// a browser may drop such a cookie.
std::string Gatekeeper::sessionCookie(const std::string& token, bool ending, bool secure) const
{
    return std::string(Logins::kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict"
        + (ending ? "; Max-Age=0" : "") + (secure ? "; Secure" : "");
}

// The start of `outcome` decides the log: "refused" without a person goes to the refusal log,
// without arguments, while a refusal of a known person goes in full to the main trail. Outcomes
// must keep that first word for this to hold.
void Gatekeeper::audit(const Caller& caller, const std::string& action, const std::string& arguments,
    const std::string& outcome, const std::optional<Person>& person, const std::string& name)
{
    if (!m_options.audit)
        return;
    nlohmann::json entry;
    entry["user"] = person ? nlohmann::json(person->name)
        : name.empty()     ? nlohmann::json()
                           : nlohmann::json(wire::excerpt(name));
    entry["role"] = person ? nlohmann::json(roleName(person->role)) : nlohmann::json();
    entry["address"] = caller.address;
    entry["action"] = action;
    bool refused = outcome.starts_with("refused");
    if (refused && !person) {
        // Of nobody in particular: short, with no body, in the refusal log.
        if (!caller.method.empty()) {
            entry["method"] = caller.method;
            entry["path"] = wire::excerpt(caller.target);
        }
        entry["outcome"] = outcome;
        if (!m_options.audit->refused(caller.address, entry) && failed)
            failed("the refusal log " + m_options.audit->refusalFile().string() + " could not be written");
        return;
    }
    if (!arguments.empty())
        entry["arguments"] = auditArguments(arguments);
    entry["outcome"] = outcome;
    if (!m_options.audit->append(entry) && failed)
        failed("the audit trail " + m_options.audit->file().string() + " could not be written");
}

// With no action, a GET answered 404 leaves no entry, while a POST answered 404 is written as
// "request". An unreadable request has an empty method and is written for a 400 but not for a 408.
void Gatekeeper::auditAnswer(
    const Caller& caller, const std::string& action, const std::string& body, const HttpReply& reply)
{
    if (!m_options.audit)
        return;
    bool header = !caller.method.empty();
    // A change refused, or a request the panel could not read (a slow one aside).
    bool change = header ? !caller.reads() : reply.status != 408;
    if (action.empty() && (reply.status < 400 || !change))
        return;
    std::string outcome = reply.status == 200 ? "done" : reply.status == 202 ? "queued" : "";
    if (outcome.empty()) {
        auto answered = nlohmann::json::parse(reply.body, nullptr, false);
        // A 403 whose body is {"error":"no"} becomes "refused (403): no", which also gives audit()
        // the first word it sorts by.
        outcome = "refused (" + std::to_string(reply.status)
            + "): " + (answered.is_object() ? answered.value("error", "") : std::string());
    }
    audit(caller, action.empty() ? std::string("request") : action, body, outcome,
        caller.who ? std::optional<Person>(caller.who->person) : std::nullopt);
}

}
