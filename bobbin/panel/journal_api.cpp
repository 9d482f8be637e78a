/*
 * Turns a JournalApi's journal into HTTP answers: a page of entries and a trend as JSON, the same
 * entries as a CSV download, and the acknowledgement of one entry. Each answer function does its
 * journal work inside reading(), which maps the journal's own exceptions to status codes, so the
 * lambdas handle only the good path. The CSV answer differs in that it hands back a CsvPieces,
 * whose next() runs the queries later, one page per call. Audit entries go the other way:
 * audited() composes an entry from a request or a person and adds it to the journal.
 */
#include <bobbin/panel/journal_api.h>

#include <bobbin/journal/recorder.h>

#include <bobbin/http/reply.h>

#include <bobbin/host/text.h>

#include <bobbin/wire/quoting.h>

#include <nlohmann/json.hpp>

namespace panel {

using nlohmann::json;

namespace {

// The export reads the file a page of entries at a time, each page afresh from where the
// last ended, so that no reading stays open while a slow client takes its time.
constexpr std::size_t kCsvPageRows = 1000;
// An acknowledgement's comment is short: a line in the journal.
constexpr std::size_t kCommentBytes = 1000;

// A field as RFC 4180 has it, quoted when it holds a comma, a quote or a line break, and
// well-formed UTF-8: a byte that is no part of a character is U+FFFD, as a reader of
// the file would show it anyway.
std::string csvField(const std::string& given)
{
    // Repaired before the search for special characters, so that the quoting is decided on the
    // very text that is written.
    const std::string text = host::wellFormedUtf8(given);
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted field is written twice: 5" reel becomes "5"" reel".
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

// The one form in which an entry is named outside, panel "P1" and sequence 42 giving "P1/42". The
// JSON ids, the CSV's acknowledges column and the error messages all use it, so they can be
// matched with each other.
std::string idOf(const std::string& panel, int64_t sequence)
{
    return panel + "/" + std::to_string(sequence);
}

}

// Absent optionals such as screen, machine and value are given as null, so those keys are there
// for every entry. The keys acknowledges, who and role are different: they are left out when there
// is nothing to say, and role depends on who, not on its own content.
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

// A null "forwarding" means that no forwarder was given, which a reader can tell from a forwarder
// that is not connected. Empty problem texts become null in both places.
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
    // Without a logged-in person there is nobody to name, so nothing is written.
    if (!request.person || request.path == "/api/journal/ack")
        return;
    // The action is the path without its first five characters, "/api/": "/api/trend" is recorded
    // as "trend". A body of exactly "{}" counts as no arguments and leaves the text without an
    // excerpt.
    audited(*request.person, request.path.starts_with("/api/") ? request.path.substr(5) : request.path,
        request.body != "{}" ? request.body : std::string());
}

// The text reads "who (role): action", followed by an excerpt of the arguments when there are
// some. Name and role are also kept in fields of their own, which is where entryJson and csvRow
// take them from.
void JournalApi::audited(const Person& person, const std::string& action, const std::string& arguments)
{
    journal::Entry e;
    e.kind = journal::EntryKind::Audit;
    e.name = action;
    e.who = person.name;
    e.role = roleName(person.role);
    e.text = e.who + " (" + e.role + "): " + e.name;
    if (!arguments.empty())
        e.text += " " + wire::excerpt(arguments);
    m_journal.add(std::move(e));
}

namespace {

// A journal's answer: its file's refusals of what was asked as 400 or 503.
template<typename Answer> ApiOutcome reading(Answer answer)
{
    // Only these two kinds of exception are answered here. Any other, such as the Conflict that
    // the acknowledgement throws, passes through to the caller.
    try {
        return { answer() };
    } catch (const journal::BadQuery& error) {
        return { bad(error.what()) };
    } catch (const journal::StoreError& error) {
        return { ApiReply { 503, errorBody(std::string("the journal cannot answer: ") + error.what()) } };
    }
}

// A byte order mark, so that a spreadsheet reads the file as UTF-8.
constexpr std::string_view kCsvHead
    = "\xEF\xBB\xBFtime,kind,panel,prefix,sequence,screen,machine,name,text,value,needs_ack,"
      "acknowledged,acknowledges,who,role\r\n";

// The fields must stay in the order of kCsvHead, fifteen of each. Panel, prefix, name, text, who,
// role and the acknowledged id go through csvField, since they may hold commas or quotes; an
// absent optional leaves its field empty.
std::string csvRow(const journal::Entry& e)
{
    auto number = [](const auto& value) { return value ? std::to_string(*value) : std::string(); };
    std::string value;
    if (e.value) {
        char text[32];
        // Seventeen significant digits bring the same double back when the file is read, at the
        // price of 0.1 showing as 0.10000000000000001. The longest such text is 24 characters,
        // which fits the buffer.
        std::snprintf(text, sizeof text, "%.17g", *e.value);
        value = text;
    }
    return journal::isoTime(e.timeMs) + "," + std::string(journal::kindName(e.kind)) + "," + csvField(e.panel)
        + "," + csvField(e.prefix) + "," + std::to_string(e.sequence) + "," + number(e.screen) + ","
        + number(e.machine) + "," + csvField(e.name) + "," + csvField(e.text) + "," + value + ","
        + (e.needsAck ? "1" : "0") + "," + (e.acknowledged ? "1" : "0") + ","
        + (e.acknowledges ? csvField(idOf(e.acknowledgesPanel, *e.acknowledges)) : std::string()) + ","
        + csvField(e.who) + "," + csvField(e.role) + "\r\n";
}

// The entries the filter takes, newest first, as CSV: the head, then a page of rows a piece.
class CsvPieces final : public BodyPieces {
public:
    // Holds the journal by reference, so the journal must outlive the reply that carries this
    // object.
    CsvPieces(journal::Journal& journal, journal::Filter filter)
        : m_journal(journal)
        , m_filter(std::move(filter))
    {
        m_filter.limit = kCsvPageRows;
    }

    std::string next() override
    {
        // An empty piece marks the end. The first piece is never empty, even when no entry
        // matches, because it holds the head.
        if (m_done)
            return {};
        std::string piece;
        if (!m_begun) {
            piece = kCsvHead;
            m_begun = true;
        }
        auto page = m_journal.query(m_filter);
        for (const auto& e : page.entries)
            piece += csvRow(e);
        // The next query starts from the cursor this one returned; no cursor means that this was
        // the last page.
        m_filter.before = page.next;
        m_done = !page.next;
        return piece;
    }

private:
    journal::Journal& m_journal;
    journal::Filter m_filter;
    bool m_begun { false };
    bool m_done { false };
};

ApiReply csv(journal::Journal& journal, const ApiRequest& request)
{
    auto parameters = request.query;
    // The export takes all matching entries, so a limit in the query is dropped before the filter
    // is read.
    parameters.erase("limit");
    // Read here, so that a bad filter is refused before the answer begins.
    auto filter = journal::Filter::read(parameters);
    ApiReply reply { 200, {} };
    reply.contentType = "text/csv; charset=utf-8";
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"journal.csv\"");
    reply.pieces = std::make_shared<CsvPieces>(journal, std::move(filter));
    return reply;
}

}

ApiOutcome answerJournal(JournalApi& api, const ApiRequest& request)
{
    return reading([&] {
        auto page = api.journal().query(journal::Filter::read(request.query));
        // Made an array at once, so that no entries give [] and not null.
        json entries = json::array();
        for (const auto& e : page.entries)
            entries.push_back(entryJson(e));
        // The replace handler writes U+FFFD for bytes that are not UTF-8; the default one would
        // throw on them.
        return ApiReply { 200,
            json { { "entries", std::move(entries) },
                { "cursor", page.cursor ? json(*page.cursor) : json(nullptr) } }
                .dump(-1, ' ', false, json::error_handler_t::replace) };
    });
}

ApiOutcome answerJournalCsv(JournalApi& api, const ApiRequest& request)
{
    return reading([&] { return csv(api.journal(), request); });
}

ApiOutcome answerTrend(JournalApi& api, const ApiRequest& request)
{
    return reading([&] {
        // The current time is passed in with the query's parameters, and the answer repeats the
        // range as it was resolved.
        auto query = journal::TrendQuery::read(request.query, journal::nowMs());
        json points = json::array();
        for (const auto& b : api.journal().trend(query))
            points.push_back(
                { { "timeMs", b.timeMs }, { "min", b.min }, { "max", b.max }, { "count", b.count } });
        return ApiReply { 200,
            json { { "name", query.name }, { "fromMs", query.fromMs }, { "toMs", query.toMs },
                { "points", std::move(points) } }
                .dump(-1, ' ', false, json::error_handler_t::replace) };
    });
}

// The body is read and checked outside reading(), so its refusals go straight to the caller. Then
// the checks run from the general to the particular: an unknown entry is a 404, one that needs no
// acknowledgement or already has one is a Conflict.
ApiOutcome answerAcknowledgement(JournalApi& api, const ApiRequest& request)
{
    RequestBody body(request.body, kAckFields);
    auto& journal = api.journal();
    const int64_t sequence = body.integer(kAckSequence);
    const std::string panelId = body.optionalText(kAckPanel.name).value_or(journal.panel());
    const std::string comment = body.optionalText(kAckComment.name).value_or("");
    // Counted in bytes, not characters: 1000 bytes pass, 1001 do not, and a letter such as ü takes
    // two.
    if (comment.size() > kCommentBytes)
        body.refuse(kAckComment.name, "is longer than " + std::to_string(kCommentBytes) + " bytes");
    return reading([&] {
        // Asked first for a clear answer; the file decides, in the transaction that writes
        // the acknowledgement, when two race.
        auto entry = journal.entry(panelId, sequence);
        if (!entry)
            return ApiReply { 404, errorBody("no such entry: " + idOf(panelId, sequence)) };
        if (!entry->needsAck)
            throw Conflict("entry " + idOf(panelId, sequence) + " waits for no acknowledgement");
        if (entry->acknowledged)
            throw Conflict("entry " + idOf(panelId, sequence) + " is acknowledged already");
        // With nobody logged in the acknowledgement is signed "panel", with an empty role.
        const std::string who = request.person ? request.person->name : "panel";
        const std::string role = request.person ? roleName(request.person->role) : "";
        int64_t ack = 0;
        try {
            ack = journal.addAndWait(journal::acknowledgement(panelId, sequence, who, role, comment));
        } catch (const journal::Refused& refused) {
            // The loser of a race passed the checks above and is refused only here; it gets a
            // Conflict as well, like one who came late.
            throw Conflict(refused.what());
        }
        // The acknowledgement is an entry of this panel's journal even when the entry it
        // acknowledges is another panel's, hence journal.panel() and not panelId.
        auto written = journal.entry(journal.panel(), ack);
        return ApiReply { 200,
            json { { "acknowledgement", written ? entryJson(*written) : json(nullptr) } }.dump() };
    });
}

}
