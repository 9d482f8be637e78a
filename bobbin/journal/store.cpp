/*
 * Keeps journal entries in an SQLite file: the constructor checks and opens it, migrates its
 * schema, then prepares the statements that writing uses again and again. write() puts a batch
 * into one transaction, turns acknowledgements that cannot stand into audit entries, and counts
 * new samples into rows per minute, which trend() reads for wide ranges and trimOnce() clears as
 * entries go. Queries returning entries share one column list, whose order the row reader relies
 * on. A failing prepare, step or exec throws StoreError, and the last two also mark a full disk.
 */
#include <bobbin/journal/store.h>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <type_traits>
#include <variant>

namespace journal {

namespace {

// The schema's steps: step N takes a file of version N-1 to version N.
constexpr const char* kMigrations[] {
    // 1: the entries, by time and, for the trends, by variable and time.
    "CREATE TABLE entries ("
    "  id INTEGER PRIMARY KEY,"
    "  time_ms INTEGER NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  panel TEXT NOT NULL,"
    "  prefix TEXT NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  screen INTEGER,"
    "  machine INTEGER,"
    "  name TEXT NOT NULL DEFAULT '',"
    "  text TEXT NOT NULL DEFAULT '',"
    "  value REAL,"
    "  needs_ack INTEGER NOT NULL DEFAULT 0,"
    "  ack_panel TEXT,"
    "  ack_seq INTEGER,"
    "  who TEXT NOT NULL DEFAULT '',"
    "  role TEXT NOT NULL DEFAULT '',"
    "  UNIQUE (panel, seq));"
    "CREATE INDEX entries_time ON entries (time_ms);"
    "CREATE INDEX entries_samples ON entries (name, time_ms, value) WHERE kind = 'sample';",
    // 2: acknowledgements found by what they acknowledge, the alarms waiting for one, and
    // how far each copy of the journal elsewhere has come.
    "CREATE INDEX entries_acks ON entries (ack_panel, ack_seq) WHERE kind = 'ack';"
    "CREATE INDEX entries_waiting ON entries (id) WHERE needs_ack = 1;"
    "CREATE TABLE forwarded (target TEXT PRIMARY KEY, last_id INTEGER NOT NULL);",
    // 3: each variable's samples a minute, their least and greatest value and count, so that
    // a long trend reads a row a minute instead of every sample.
    "CREATE TABLE sample_minutes (name TEXT NOT NULL, minute INTEGER NOT NULL, lo REAL NOT NULL, hi REAL NOT "
    "NULL,"
    "  count INTEGER NOT NULL, PRIMARY KEY (name, minute)) WITHOUT ROWID;"
    "INSERT INTO sample_minutes SELECT name, time_ms / 60000, min(value), max(value), count(*) FROM entries"
    "  WHERE kind = 'sample' AND value IS NOT NULL GROUP BY name, time_ms / 60000;",
};
// Ties the list to the version number: migrate() takes step N from index N-1, so a step added
// without raising kSchemaVersion must not compile. A file already past a step never runs it again,
// so a schema change needs a new step.
static_assert(std::size(kMigrations) == Store::kSchemaVersion);

// Statement::entry() reads these by position, 0 for e.id to 16 for the EXISTS, so a column added
// or moved here has to be followed there. The queries using it must name the table "entries e".
// Whether an entry is acknowledged is not stored with it but looked up among the ack entries.
constexpr const char* kColumns
    = "e.id, e.time_ms, e.kind, e.panel, e.prefix, e.seq, e.screen, e.machine, e.name, "
      "e.text, e.value, e.needs_ack, e.ack_panel, e.ack_seq, e.who, e.role, "
      "EXISTS (SELECT 1 FROM entries a WHERE a.kind = 'ack' AND a.ack_panel = e.panel "
      "AND a.ack_seq = e.seq)";

// Owns one prepared statement and finalizes it when it goes, hence no copies. Parameters count
// from 1 and columns from 0, as in SQLite. A statement used again needs reset() before new values
// are bound.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
        : m_db(db)
    {
        // A failed prepare leaves m_stmt null, so throwing here, where the destructor will not
        // run, leaks nothing.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw StoreError(std::string("cannot prepare a query: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int at, int64_t value) { sqlite3_bind_int64(m_stmt, at, value); }
    void bind(int at, double value) { sqlite3_bind_double(m_stmt, at, value); }
    void bind(int at, const std::string& value)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as
        // std::string(kindName(...)) may be gone before step() runs.
        sqlite3_bind_text(m_stmt, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    template<typename T> void bind(int at, const std::optional<T>& value)
    {
        // The cast picks the overload: a plain int32_t would convert equally well to int64_t and
        // to double, and the call would be ambiguous. An empty optional is written as NULL, which
        // entry() reads back as unset.
        if (value)
            bind(at, static_cast<std::conditional_t<std::is_floating_point_v<T>, double, int64_t>>(*value));
        else
            sqlite3_bind_null(m_stmt, at);
    }
    // True while there is a row; StoreError on a failure.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // A disk that fills up can show as a failed write as well as SQLITE_FULL, so both count as
        // full.
        const bool full = rc == SQLITE_FULL || sqlite3_extended_errcode(m_db) == SQLITE_IOERR_WRITE;
        throw StoreError(sqlite3_errmsg(m_db), full);
    }
    void reset()
    {
        // Resetting alone keeps the old bindings. Clearing them makes a parameter that is not
        // bound next time NULL instead of the previous entry's value, which write() relies on for
        // ?12.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    bool null(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string text(int column) const
    {
        // The text is fetched before its length, so that the byte count is that of the UTF-8 form.
        // NULL comes back as a null pointer and becomes an empty string.
        auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                     : std::string();
    }
    // The entry of a row of kColumns.
    Entry entry() const
    {
        Entry e;
        e.timeMs = integer(1);
        // A kind this program has no name for is read as a plain line, so the row still shows.
        e.kind = kindNamed(text(2)).value_or(EntryKind::Line);
        e.panel = text(3);
        e.prefix = text(4);
        e.sequence = integer(5);
        if (!null(6))
            e.screen = static_cast<int32_t>(integer(6));
        if (!null(7))
            e.machine = static_cast<int32_t>(integer(7));
        e.name = text(8);
        e.text = text(9);
        if (!null(10))
            e.value = real(10);
        e.needsAck = integer(11) != 0;
        e.acknowledgesPanel = text(12);
        if (!null(13))
            e.acknowledges = integer(13);
        e.who = text(14);
        e.role = text(15);
        e.acknowledged = integer(16) != 0;
        return e;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt { nullptr };
};

// The WHERE clause of a filter and its bound values, from ?1 on.
struct Where {
    // Stays empty for a filter that sets nothing, and the query then runs without a WHERE.
    std::string sql;
    std::vector<std::variant<int64_t, std::string>> values;

    explicit Where(const Filter& filter)
    {
        auto add = [&](std::string condition) { sql += (sql.empty() ? " WHERE " : " AND ") + condition; };
        // Stores a value and returns its placeholder, keeping text and values in step. With fromMs
        // and screen set, the clause is " WHERE e.time_ms >= ?1 AND e.screen = ?2" and values
        // holds those two in that order.
        auto param = [&](auto value) {
            values.emplace_back(value);
            return "?" + std::to_string(values.size());
        };
        if (filter.fromMs)
            add("e.time_ms >= " + param(*filter.fromMs));
        if (filter.toMs)
            add("e.time_ms <= " + param(*filter.toMs));
        // No kinds means every kind; an empty IN list would match nothing.
        if (!filter.kinds.empty()) {
            std::string in;
            for (EntryKind kind : filter.kinds)
                in += (in.empty() ? "" : ", ") + param(std::string(kindName(kind)));
            add("e.kind IN (" + in + ")");
        }
        if (filter.screen)
            add("e.screen = " + param(int64_t { *filter.screen }));
        if (filter.machine)
            add("e.machine = " + param(int64_t { *filter.machine }));
        // A plain substring search, so % and _ in the text have no special meaning. SQLite's own
        // lower() folds ASCII letters only; others must match in case.
        if (!filter.text.empty())
            add("instr(lower(e.name || ' ' || e.text || ' ' || e.who), lower(" + param(filter.text)
                + ")) > 0");
        if (filter.unacknowledged)
            add("e.needs_ack = 1 AND NOT EXISTS (SELECT 1 FROM entries a WHERE a.kind = 'ack' AND "
                "a.ack_panel = "
                "e.panel AND a.ack_seq = e.seq)");
        // Continues a page in query()'s order, newest first. The pair is compared as a whole, so
        // entries of one millisecond are split by id: after place (5000, 12) come (5000, 11) and
        // (4999, 40), but not (5000, 13).
        if (filter.before) {
            const std::string time = param(filter.before->timeMs);
            add("(e.time_ms, e.id) < (" + time + ", " + param(filter.before->id) + ")");
        }
    }

    void bind(Statement& statement) const
    {
        // The value at index 0 belongs to ?1, so the statement must contain this clause's text and
        // no other parameters numbered from 1.
        for (std::size_t i = 0; i < values.size(); ++i)
            std::visit([&](const auto& value) { statement.bind(static_cast<int>(i + 1), value); }, values[i]);
    }
};

// An estimate for query()'s page limit: a flat 200 plus the lengths of the strings, not the exact
// size in memory or on the wire.
std::size_t sizeOf(const Entry& e)
{
    return 200 + e.panel.size() + e.prefix.size() + e.name.size() + e.text.size() + e.who.size()
        + e.role.size();
}

}

// Prepared once and reused for the connection's life. They name the tables of the schema, so they
// can be made only after the migration.
struct Store::Statements {
    Statement insert;
    // Whether an entry (panel, sequence) is in the file; whether it waits for an
    // acknowledgement, and who acknowledged it already.
    Statement exists;
    // No row means no such entry. In a row, the second column is NULL as long as no
    // acknowledgement exists, since "who" itself is never NULL.
    Statement target;
    // A file migrated only part of the way (for a test of a migration) has no minutes.
    std::unique_ptr<Statement> minute;
    Statement lastSequence;
    Statements(sqlite3* db, bool minutes)
        : insert(db,
            "INSERT OR IGNORE INTO entries (time_ms, kind, panel, prefix, seq, screen, machine, name, text, "
            "value, "
            "needs_ack, ack_panel, ack_seq, who, role) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
            "?12, ?13, "
            "?14, ?15)")
        , exists(db, "SELECT 1 FROM entries WHERE panel = ?1 AND seq = ?2")
        , target(db,
              "SELECT t.needs_ack, (SELECT a.who FROM entries a WHERE a.kind = 'ack' AND a.ack_panel = "
              "t.panel "
              "AND a.ack_seq = t.seq LIMIT 1) FROM entries t WHERE t.panel = ?1 AND t.seq = ?2")
        , lastSequence(db, "SELECT coalesce(max(seq), 0) FROM entries WHERE panel = ?1")
    {
        // The first sample of a minute makes its row, later ones widen it: a row with lo 2, hi 5
        // and count 3 becomes 2, 7 and 4 when a sample of 7 arrives.
        if (minutes)
            minute = std::make_unique<Statement>(db,
                "INSERT INTO sample_minutes (name, minute, lo, hi, count) VALUES (?1, ?2, ?3, ?3, 1) ON "
                "CONFLICT (name, "
                "minute) DO UPDATE SET lo = min(lo, excluded.lo), hi = max(hi, excluded.hi), count = count + "
                "1");
    }
};

// The checks run before the first write, so a file refused by them is left unchanged: first the
// file's kind and header, then the application id and the schema version. Only after these come
// the WAL mode and the migration.
Store::Store(std::filesystem::path file, StoreOptions options)
    : m_file(std::move(file))
{
    // A constructor that throws gets no destructor call, so the connection is closed here. The
    // reason is a string of its own, as SQLite's message goes with the connection.
    const auto refuse = [&](const std::string& reason) {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw StoreError("journal " + m_file.string() + ": " + reason);
    };
    std::error_code error;
    const bool exists = std::filesystem::exists(m_file, error);
    if (exists) {
        if (!std::filesystem::is_regular_file(m_file, error))
            refuse("not a file");
        std::array<char, 16> header {};
        std::ifstream in(m_file, std::ios::binary);
        if (!in)
            refuse("cannot be read");
        in.read(header.data(), header.size());
        // An empty file passes, since SQLite takes it for a new database. A shorter one than the
        // header is compared by the bytes it has and refused. The length 16 is spelled out because
        // the header ends in a zero byte, which a plain string would lose.
        if (in.gcount() > 0
            && std::string_view(header.data(), static_cast<std::size_t>(in.gcount()))
                != std::string_view("SQLite format 3\0", 16))
            refuse("not an SQLite database");
    } else if (options.readOnly) {
        refuse("no such file");
    }
    const int flags
        = options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    // Opening can fail and still hand back a connection, which carries the message and has to be
    // closed.
    if (sqlite3_open_v2(m_file.c_str(), &m_db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        refuse(m_db ? sqlite3_errmsg(m_db) : "cannot be opened");
    sqlite3_extended_result_codes(m_db, 1);
    // Another connection's lock is waited for up to ten seconds before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 10000);

    int32_t applicationId = 0;
    int version = 0;
    int64_t tables = 0;
    // SQLite reads the file only when first asked for something, so damage behind a good header
    // shows here rather than at the open.
    try {
        Statement app(m_db, "PRAGMA application_id");
        app.step();
        applicationId = static_cast<int32_t>(app.integer(0));
        Statement user(m_db, "PRAGMA user_version");
        user.step();
        version = static_cast<int>(user.integer(0));
        Statement count(m_db, "SELECT count(*) FROM sqlite_master");
        count.step();
        tables = count.integer(0);
    } catch (const StoreError& e) {
        refuse(std::string("damaged or not a database: ") + e.what());
    }
    // Our id passes, and so does id 0 without tables, which is a new or empty file. Id 0 with
    // tables, or any other id, belongs to someone else.
    if (applicationId != kApplicationId && (applicationId != 0 || tables > 0)) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08x", static_cast<uint32_t>(applicationId));
        refuse(applicationId ? std::string("another program's database (application_id ") + id + ")"
                             : std::string("another program's database (it has tables and is no journal)"));
    }
    if (version > kSchemaVersion)
        refuse("its schema is version " + std::to_string(version) + ", newer than this program's "
            + std::to_string(kSchemaVersion));

    // A negative version, the default, means the current one. A read-only open ignores this and
    // demands the current schema, as it cannot migrate.
    const int target = options.schemaVersion < 0 ? kSchemaVersion : options.schemaVersion;
    if (!options.readOnly) {
        try {
            // Takes effect only before the first table exists, so it has to precede step 1.
            // shrink() depends on it.
            if (version == 0)
                exec("PRAGMA auto_vacuum = INCREMENTAL");
            std::string mode;
            {
                Statement wal(m_db, "PRAGMA journal_mode = WAL");
                wal.step();
                mode = wal.text(0);
            }
            if (mode != "wal")
                refuse("cannot use WAL mode (" + mode + ")");
            exec("PRAGMA synchronous = FULL");
            if (options.maxPages)
                exec(("PRAGMA max_page_count = " + std::to_string(*options.maxPages)).c_str());
            migrate(version, target, options);
        } catch (const StoreError& e) {
            refuse(e.what());
        }
    } else if (version < kSchemaVersion) {
        refuse("its schema is version " + std::to_string(version) + ", older than this program's "
            + std::to_string(kSchemaVersion));
    }
    // Asks the file for the version it reached, as a migration may have been told to stop earlier.
    m_statements = std::make_unique<Statements>(m_db, schemaVersion() >= 3);
}

Store::~Store()
{
    // Finalized before the close: sqlite3_close_v2 would otherwise put off closing until the last
    // statement is gone.
    m_statements.reset();
    if (m_db)
        sqlite3_close_v2(m_db);
}

// From 1 to 3 this runs kMigrations[1] and then kMigrations[2]; with from equal to to it does
// nothing. The version number is set in the step's own transaction, so a step broken off leaves
// the file at the version before, and the next open resumes there.
void Store::migrate(int from, int to, const StoreOptions& options)
{
    for (int version = from + 1; version <= to; ++version) {
        if (options.migrating)
            options.migrating(version);
        exec("BEGIN IMMEDIATE");
        try {
            exec(kMigrations[version - 1]);
            if (version == 1)
                exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
            exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
            exec("COMMIT");
        } catch (...) {
            // Called directly instead of through exec(), whose exception would replace the one
            // being passed on.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

void Store::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is SQLite's memory: copied first, then freed. The low byte of an extended
        // code is its primary code, which the comparison with SQLITE_FULL needs.
        std::string what = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw StoreError(what, (rc & 0xff) == SQLITE_FULL);
    }
}

int Store::schemaVersion() const
{
    Statement user(m_db, "PRAGMA user_version");
    user.step();
    return static_cast<int>(user.integer(0));
}

int64_t Store::lastSequence(const std::string& panel)
{
    auto& s = m_statements->lastSequence;
    s.reset();
    s.bind(1, panel);
    s.step();
    const int64_t last = s.integer(0);
    // Reset after the value is read, since a statement left on a row keeps its read transaction
    // open.
    s.reset();
    return last;
}

// Runs inside write()'s transaction and sees the entries inserted before it, so of two
// acknowledgements of one entry in the same batch the second is refused. ack.acknowledges must be
// set.
std::optional<std::string> Store::refusalOf(const Entry& ack)
{
    auto& known = m_statements->exists;
    known.reset();
    known.bind(1, ack.panel);
    known.bind(2, ack.sequence);
    // Without this check an acknowledgement sent twice would find its own first copy and be
    // refused as a duplicate.
    const bool resent = known.step();
    known.reset();
    // Written before: it was decided then.
    if (resent)
        return std::nullopt;
    auto& t = m_statements->target;
    t.reset();
    t.bind(1, ack.acknowledgesPanel);
    t.bind(2, *ack.acknowledges);
    std::optional<std::string> refused;
    const std::string id = ack.acknowledgesPanel + "/" + std::to_string(*ack.acknowledges);
    if (!t.step())
        refused = "no such entry: " + id;
    else if (t.integer(0) == 0)
        refused = "entry " + id + " waits for no acknowledgement";
    else if (!t.null(1))
        refused = "entry " + id + " is acknowledged already, by " + t.text(1);
    t.reset();
    return refused;
}

// Takes the write lock at the start, so that nothing changes between checking an acknowledgement
// and inserting it.
std::vector<Refusal> Store::write(std::span<Entry> entries)
{
    std::vector<Refusal> refusals;
    // The refused attempts as written, by their place in `entries`: given back once the
    // transaction holds, so that a batch tried again is checked again in full.
    std::vector<std::pair<std::size_t, Entry>> refused;
    exec("BEGIN IMMEDIATE");
    try {
        auto& s = m_statements->insert;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry* given = &entries[i];
            if (given->kind == EntryKind::Ack && given->acknowledges) {
                if (auto reason = refusalOf(*given)) {
                    refusals.push_back({ given->sequence, *reason });
                    // The attempt keeps its panel and sequence, so the number is used up and
                    // sending it again is recognized. Its text reads, for who X with role R, "X
                    // (R): acknowledgement refused, no such entry: P1/7". The reference is cleared
                    // because this entry acknowledges nothing.
                    Entry attempt = *given;
                    attempt.kind = EntryKind::Audit;
                    attempt.name = "journal/ack";
                    attempt.text = attempt.who + (attempt.role.empty() ? "" : " (" + attempt.role + ")")
                        + ": acknowledgement refused, " + *reason;
                    attempt.acknowledgesPanel.clear();
                    attempt.acknowledges.reset();
                    refused.emplace_back(i, std::move(attempt));
                    // Valid for this round only: the next refusal may move the vector's elements.
                    given = &refused.back().second;
                }
            }
            const Entry& e = *given;
            s.reset();
            s.bind(1, e.timeMs);
            s.bind(2, std::string(kindName(e.kind)));
            s.bind(3, e.panel);
            s.bind(4, e.prefix);
            s.bind(5, e.sequence);
            s.bind(6, e.screen);
            s.bind(7, e.machine);
            s.bind(8, e.name);
            s.bind(9, e.text);
            s.bind(10, e.value);
            s.bind(11, int64_t { e.needsAck });
            if (e.acknowledges)
                s.bind(12, e.acknowledgesPanel);
            s.bind(13, e.acknowledges);
            s.bind(14, e.who);
            s.bind(15, e.role);
            s.step();
            // A sample the file did not hold yet counts into its minute.
            if (m_statements->minute && e.kind == EntryKind::Sample && e.value
                && sqlite3_changes(m_db) == 1) {
                // Time 125000 falls in minute 2. The insert's change count has been read by now,
                // which this statement would overwrite.
                auto& m = *m_statements->minute;
                m.reset();
                m.bind(1, e.name);
                m.bind(2, e.timeMs / 60000);
                m.bind(3, *e.value);
                m.step();
            }
        }
        if (m_statements->minute)
            m_statements->minute->reset();
        m_statements->insert.reset();
        exec("COMMIT");
        // From here the caller's batch matches the file; Journal::run passes it on to its
        // listener.
        for (auto& [at, attempt] : refused)
            entries[at] = std::move(attempt);
    } catch (...) {
        m_statements->insert.reset();
        m_statements->exists.reset();
        m_statements->target.reset();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return refusals;
}

// Asks for one row more than the page holds: with a limit of 50, a 51st row only proves that more
// follow, and the cursor names the 50th. The byte limit can end a page sooner, but a first entry
// larger than the limit is still returned, so that paging moves on.
Page Store::query(const Filter& filter)
{
    Page page;
    const Where where(filter);
    Statement s(m_db,
        std::string("SELECT ") + kColumns + " FROM entries e" + where.sql
            + " ORDER BY e.time_ms DESC, e.id DESC LIMIT " + std::to_string(filter.limit + 1));
    where.bind(s);
    std::size_t bytes = 0;
    int64_t lastId = 0;
    int64_t lastTime = 0;
    while (s.step()) {
        Entry e = s.entry();
        bytes += sizeOf(e);
        if (page.entries.size() == filter.limit || (bytes > Filter::kMaxPageBytes && !page.entries.empty())) {
            page.cursor = cursorText(lastTime, lastId);
            page.next = Filter::Place { lastTime, lastId };
            break;
        }
        lastId = s.integer(0);
        lastTime = e.timeMs;
        page.entries.push_back(std::move(e));
    }
    return page;
}

std::vector<Bucket> Store::trend(const TrendQuery& query)
{
    // Buckets of a minute or more are read from the minutes' rows.
    const bool byMinute = (query.toMs - query.fromMs + 1) / static_cast<int64_t>(query.points) >= 60000;
    Statement s(m_db,
        byMinute
            ? "SELECT (minute * 60000 - ?1) * ?3 / (?2 - ?1 + 1) AS bucket, max(min(minute) * 60000, ?1), "
              "min(lo), max(hi), "
              "sum(count) FROM sample_minutes WHERE name = ?4 AND minute BETWEEN ?1 / 60000 AND ?2 / 60000 "
              "GROUP BY bucket ORDER BY bucket"
            : "SELECT (time_ms - ?1) * ?3 / (?2 - ?1 + 1) AS bucket, min(time_ms), min(value), max(value), "
              "count(*) "
              "FROM entries WHERE kind = 'sample' AND name = ?4 AND time_ms BETWEEN ?1 AND ?2 AND value IS "
              "NOT "
              "NULL "
              "GROUP BY bucket ORDER BY bucket");
    s.bind(1, query.fromMs);
    s.bind(2, query.toMs);
    s.bind(3, static_cast<int64_t>(query.points));
    s.bind(4, query.name);
    std::vector<Bucket> buckets;
    while (s.step())
        buckets.push_back(Bucket { s.integer(1), s.real(2), s.real(3), s.integer(4) });
    return buckets;
}

std::optional<Entry> Store::entry(const std::string& panel, int64_t sequence)
{
    Statement s(
        m_db, std::string("SELECT ") + kColumns + " FROM entries e WHERE e.panel = ?1 AND e.seq = ?2");
    s.bind(1, panel);
    s.bind(2, sequence);
    if (!s.step())
        return std::nullopt;
    return s.entry();
}

// Free pages are left out: with 1000 pages of 4096 bytes, 200 of them free, it is 3276800.
// Deleting only frees pages, so with them counted trimOnce() would see no progress before
// shrink().
uint64_t Store::bytesUsed()
{
    Statement s(m_db,
        "SELECT (SELECT page_count FROM pragma_page_count()) - (SELECT freelist_count FROM "
        "pragma_freelist_count()), (SELECT page_size FROM pragma_page_size())");
    s.step();
    return static_cast<uint64_t>(s.integer(0) * s.integer(1));
}

// Age goes first; the size is looked at only in a call where no entry was too old.
int64_t Store::trimOnce(std::optional<int64_t> beforeMs, std::optional<uint64_t> maxBytes, int64_t chunk)
{
    auto remove = [&](const std::string& select, std::optional<int64_t> bound) {
        Statement s(m_db, "DELETE FROM entries WHERE id IN (" + select + ")");
        if (bound)
            s.bind(1, *bound);
        // The chunk is ?2 even where the select has no ?1; SQLite then leaves the first parameter
        // unused.
        s.bind(2, chunk);
        s.step();
        return static_cast<int64_t>(sqlite3_changes(m_db));
    };
    // The minutes of samples no longer held go with them.
    auto forgetMinutes = [&](int64_t removed) {
        // Compares with the oldest entry of any kind that is left, and keeps that entry's own
        // minute, which may still hold samples.
        if (removed > 0)
            exec("DELETE FROM sample_minutes WHERE minute < (SELECT coalesce(min(time_ms), 0) FROM entries) "
                 "/ 60000");
        return removed;
    };
    if (beforeMs) {
        if (int64_t removed
            = remove("SELECT id FROM entries WHERE time_ms < ?1 ORDER BY id LIMIT ?2", beforeMs))
            return forgetMinutes(removed);
    }
    if (maxBytes && bytesUsed() > *maxBytes)
        return forgetMinutes(remove("SELECT id FROM entries ORDER BY id LIMIT ?2", std::nullopt));
    return 0;
}

void Store::shrink()
{
    exec("PRAGMA incremental_vacuum");
}

// The caller passes the last id it received as the next afterId. Ids may have gaps, so they must
// not be computed by counting.
std::vector<std::pair<int64_t, Entry>> Store::after(int64_t afterId, std::size_t limit)
{
    Statement s(
        m_db, std::string("SELECT ") + kColumns + " FROM entries e WHERE e.id > ?1 ORDER BY e.id LIMIT ?2");
    s.bind(1, afterId);
    s.bind(2, static_cast<int64_t>(limit));
    std::vector<std::pair<int64_t, Entry>> rows;
    while (s.step())
        rows.emplace_back(s.integer(0), s.entry());
    return rows;
}

int64_t Store::forwarded(const std::string& target)
{
    Statement s(m_db, "SELECT last_id FROM forwarded WHERE target = ?1");
    s.bind(1, target);
    // 0 for an unknown target makes after() start with the first entry.
    return s.step() ? s.integer(0) : 0;
}

void Store::setForwarded(const std::string& target, int64_t id)
{
    // Overwrites the position without comparing, so a lower id sets the copy back.
    Statement s(m_db,
        "INSERT INTO forwarded (target, last_id) VALUES (?1, ?2) ON CONFLICT (target) DO UPDATE SET last_id "
        "= ?2");
    s.bind(1, target);
    s.bind(2, id);
    s.step();
}

// Not the same as count(): with ids 1 to 10 and the first five trimmed, this is 10 and the count
// is 5.
int64_t Store::lastId()
{
    Statement s(m_db, "SELECT coalesce(max(id), 0) FROM entries");
    s.step();
    return s.integer(0);
}

int64_t Store::count()
{
    Statement s(m_db, "SELECT count(*) FROM entries");
    s.step();
    return s.integer(0);
}

}
