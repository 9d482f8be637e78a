#include <bobbin/panel/journal_api.h>

#include <bobbin/journal/recorder.h>

#include <bobbin/http/reply.h>

#include <bobbin/wire/quoting.h>

#include <nlohmann/json.hpp>

namespace panel {

using nlohmann::json;

namespace {

// The CSV export of one request holds at most this many entries; a cursor gives the rest.
constexpr std::size_t kCsvRows = 100000;

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

ApiReply bad(const std::string& message)
{
    return { 400, errorBody(message) };
}

std::string idOf(const std::string& panel, int64_t sequence)
{
    return panel + "/" + std::to_string(sequence);
}

}

json entryJson(const journal::Entry& e)
{
    json out { { "id", idOf(e.panel, e.sequence) }, { "panel", e.panel }, { "prefix", e.prefix },
        { "sequence", e.sequence }, { "time", journal::isoTime(e.timeMs) }, { "timeMs", e.timeMs },
        { "kind", journal::kindName(e.kind) }, { "name", e.name }, { "text", e.text },
        { "screen", e.screen ? json(*e.screen) : json(nullptr) },
        { "machine", e.machine ? json(*e.machine) : json(nullptr) },
        { "value", e.value ? json(*e.value) : json(nullptr) }, { "needsAck", e.needsAck },
        { "acknowledged", e.acknowledged } };
    if (e.acknowledges)
        out["acknowledges"] = idOf(e.acknowledgesPanel, *e.acknowledges);
    if (!e.who.empty()) {
        out["who"] = e.who;
        out["role"] = e.role;
    }
    return out;
}

json journalStatus(const journal::Journal& journal, const journal::Forwarder* forwarder)
{
    const auto stats = journal.stats();
    json forwarding = nullptr;
    if (forwarder) {
        const auto f = forwarder->status();
        forwarding = { { "server", f.server }, { "connected", f.connected }, { "sent", f.sent },
            { "ignored", f.ignored }, { "position", f.position },
            { "problem", f.problem.empty() ? json(nullptr) : json(f.problem) } };
    }
    return { { "forwarding", std::move(forwarding) }, { "file", journal.file().string() },
        { "panel", journal.panel() }, { "confirmed", stats.confirmed }, { "written", stats.written },
        { "queued", stats.queued }, { "samplesDropped", stats.samplesDropped }, { "lost", stats.lost },
        { "trimmed", stats.trimmed }, { "waits", stats.waits }, { "waitedMs", stats.waitedMs },
        { "longestWaitMs", stats.longestWaitMs },
        { "problem", stats.problem.empty() ? json(nullptr) : json(stats.problem) } };
}

void JournalApi::audited(const ApiRequest& request)
{
    if (!request.person || request.path == "/api/journal/ack")
        return;
    journal::Entry e;
    e.kind = journal::EntryKind::Audit;
    e.name = request.path.starts_with("/api/") ? request.path.substr(5) : request.path;
    e.who = request.person->name;
    e.role = roleName(request.person->role);
    e.text = e.who + " (" + e.role + "): " + e.name;
    if (!request.body.empty() && request.body != "{}")
        e.text += " " + wire::excerpt(request.body);
    m_journal.add(std::move(e));
}

bool JournalApi::isJournalPath(const std::string& path)
{
    return path == "/api/journal" || path == "/api/journal.csv" || path == "/api/trend"
        || path == "/api/journal/ack";
}

std::optional<ApiReply> JournalApi::handle(const ApiRequest& request)
{
    if (!isJournalPath(request.path))
        return std::nullopt;
    const bool post = request.path == "/api/journal/ack";
    if (post != (request.method == "POST"))
        return ApiReply { 405, errorBody(request.path + (post ? " takes POST" : " takes GET")),
            post ? "POST" : "GET" };
    try {
        if (request.path == "/api/journal")
            return list(request);
        if (request.path == "/api/journal.csv")
            return csv(request);
        if (request.path == "/api/trend")
            return trend(request);
        return acknowledge(request);
    } catch (const journal::BadQuery& error) {
        return bad(error.what());
    } catch (const journal::StoreError& error) {
        return ApiReply { 503, errorBody(std::string("the journal cannot answer: ") + error.what()) };
    }
}

ApiReply JournalApi::list(const ApiRequest& request)
{
    auto page = m_journal.query(journal::Filter::read(request.query));
    json entries = json::array();
    for (const auto& e : page.entries)
        entries.push_back(entryJson(e));
    return { 200,
        json { { "entries", std::move(entries) },
            { "cursor", page.cursor ? json(*page.cursor) : json(nullptr) } }
            .dump(-1, ' ', false, json::error_handler_t::replace) };
}

ApiReply JournalApi::csv(const ApiRequest& request)
{
    auto parameters = request.query;
    parameters.erase("limit");
    auto filter = journal::Filter::read(parameters);
    // A byte order mark, so that a spreadsheet reads the file as UTF-8.
    std::string body = "\xEF\xBB\xBFtime,kind,panel,prefix,sequence,screen,machine,name,text,value,needs_ack,"
                       "acknowledged,acknowledges,who,role\r\n";
    std::size_t rows = 0;
    std::optional<std::string> next;
    int64_t lastSequence = 0;
    m_journal.each(filter, [&](const journal::Entry& e) {
        if (rows == kCsvRows) {
            next = "more";
            return false;
        }
        ++rows;
        lastSequence = e.sequence;
        auto number = [](const auto& value) { return value ? std::to_string(*value) : std::string(); };
        std::string value;
        if (e.value) {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", *e.value);
            value = text;
        }
        body += journal::isoTime(e.timeMs) + "," + std::string(journal::kindName(e.kind)) + ","
            + csvField(e.panel) + "," + csvField(e.prefix) + "," + std::to_string(e.sequence) + ","
            + number(e.screen) + "," + number(e.machine) + "," + csvField(e.name) + "," + csvField(e.text)
            + "," + value + "," + (e.needsAck ? "1" : "0") + "," + (e.acknowledged ? "1" : "0") + ","
            + (e.acknowledges ? csvField(idOf(e.acknowledgesPanel, *e.acknowledges)) : std::string()) + ","
            + csvField(e.who) + "," + csvField(e.role) + "\r\n";
        return true;
    });
    ApiReply reply { 200, std::move(body) };
    reply.contentType = "text/csv; charset=utf-8";
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"journal.csv\"");
    if (next)
        reply.headers.emplace_back(
            "X-Journal-Rows", "more than " + std::to_string(kCsvRows) + "; narrow the filter");
    (void)lastSequence;
    return reply;
}

ApiReply JournalApi::trend(const ApiRequest& request)
{
    auto query = journal::TrendQuery::read(request.query, journal::nowMs());
    json points = json::array();
    for (const auto& b : m_journal.trend(query))
        points.push_back(
            { { "timeMs", b.timeMs }, { "min", b.min }, { "max", b.max }, { "count", b.count } });
    return { 200,
        json { { "name", query.name }, { "fromMs", query.fromMs }, { "toMs", query.toMs },
            { "points", std::move(points) } }
            .dump(-1, ' ', false, json::error_handler_t::replace) };
}

ApiReply JournalApi::acknowledge(const ApiRequest& request)
{
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return bad("the body must be a JSON object: {\"sequence\": N, \"comment\": \"…\"}");
    for (const auto& [name, value] : body.items())
        if (name != "sequence" && name != "panel" && name != "comment")
            return bad("no such field: \"" + name + "\"");
    if (!body.contains("sequence") || !body["sequence"].is_number_integer()
        || body["sequence"].get<int64_t>() <= 0)
        return bad("sequence: missing, or not the positive whole number of an entry");
    if (body.contains("panel") && !body["panel"].is_string())
        return bad("panel: not a text");
    if (body.contains("comment") && !body["comment"].is_string())
        return bad("comment: not a text");
    const std::string panelId = body.value("panel", m_journal.panel());
    const int64_t sequence = body["sequence"].get<int64_t>();
    const std::string comment = body.value("comment", "");
    if (comment.size() > 1000)
        return bad("comment: longer than 1000 bytes");
    auto entry = m_journal.entry(panelId, sequence);
    if (!entry)
        return { 404, errorBody("no such entry: " + idOf(panelId, sequence)) };
    if (!entry->needsAck)
        return { 409, errorBody("entry " + idOf(panelId, sequence) + " waits for no acknowledgement") };
    if (entry->acknowledged)
        return { 409, errorBody("entry " + idOf(panelId, sequence) + " is acknowledged already") };
    const std::string who = request.person ? request.person->name : "panel";
    const std::string role = request.person ? roleName(request.person->role) : "";
    const int64_t ack = m_journal.addAndWait(journal::acknowledgement(panelId, sequence, who, role, comment));
    auto written = m_journal.entry(m_journal.panel(), ack);
    return { 200, json { { "acknowledgement", written ? entryJson(*written) : json(nullptr) } }.dump() };
}

}
