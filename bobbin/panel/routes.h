#pragma once

// Every route of the panel's server in one table: its method and path, the least role that
// may use it, whether its answer is heavy to build, the fields its body takes and what
// handles it. The server routes by it and admits by it, the API checks requests by it,
// and GET /api/catalog publishes it, so that the page states none of it. A bench action
// is one row and the function that makes its task.

#include <bobbin/access/users.h>
#include <bobbin/panel/request_body.h>
#include <bobbin/panel/ui_thread.h>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace panel {

struct ApiRequest;
struct ApiOutcome;

enum class Method { Get, Post };

// A heavy answer (the trace, the recording, the catalog) is built off the network thread,
// and only so many at once from one address.
enum class Weight { Light, Heavy };

// Whose data a change sets: on a live line the line's own is the line's to set.
enum class Owner { Panel, Line };

// A change the bench asks for: checked against the published facts on the network thread,
// then applied on the UI thread as a task.
using Change = UiThread::Task (*)(const RequestBody& body, const Facts& facts);
// Any other request of the API: answered at once from what the UI thread published, or by a
// task of its own.
using Answer = ApiOutcome (*)(UiThread& ui, const ApiRequest& request);
class JournalApi;
// A request of the journal's, answered from its file; a panel that keeps no journal has
// none of these routes.
using JournalAnswer = ApiOutcome (*)(JournalApi& journal, const ApiRequest& request);
// What the server answers itself, beside the API: logins, the event stream, the audit trail
// and the files (the project's pictures, the system's JavaScript libraries, the page);
// `Nothing` is a path that the panel does not have.
enum class Served { Login, Logout, Session, Events, Audit, Picture, Library, Page, Nothing };

using Handler = std::variant<Change, Answer, JournalAnswer, Served>;

struct Route {
    Method method;
    // A path, or a prefix ending in '*'.
    std::string_view path;
    // Nothing: anyone, logged in or not.
    std::optional<Role> least;
    Handler handler;
    std::span<const wire::Field> fields {};
    Weight weight { Weight::Light };
    Owner owner { Owner::Panel };
    // The action alternatives a change applies, by name: its least role is theirs.
    std::span<const std::string_view> applies {};
};

// In the order they are matched: the first route whose method and path fit decides. HEAD
// is matched as GET.
std::span<const Route> routes();
// The route of a request; nothing for a method no route takes.
const Route* findRoute(std::string_view method, std::string_view path);
// The methods that the exact path `path` takes, as an Allow header lists them; "" for none.
std::string methodsOf(std::string_view path);
// Whether the exact path `path` has routes, and each of them needs nobody.
bool openToAnyone(std::string_view path);
// The least role of a request; a request no route takes needs an engineer.
std::optional<Role> leastRole(std::string_view method, std::string_view path);

const char* methodName(Method method);

// The public part of the table for the catalog: every exact route with its method, least
// role, weight and fields.
nlohmann::json routesInCatalog();

}
