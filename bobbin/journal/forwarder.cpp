/*
 * Copies the journal from the local store to a PostgreSQL table on a thread of its own. run()
 * opens the store, takes up the position saved for this target, connects, checks the table, and
 * calls sendSome() until nothing is left; then it sleeps until a wake or a timeout. The position
 * is saved after the server has accepted a batch, so a batch may go out twice, and the table's key
 * keeps one copy. The flags and the status are shared under m_mutex, while m_last and the open
 * connection are worked on by the thread.
 */
#include <bobbin/journal/forwarder.h>

#include <bobbin/journal/store.h>

#include <libpq-fe.h>

#include <cstdio>
#include <vector>

namespace journal {

namespace {

// run() checks for this table but does not create it. The ON CONFLICT clause of the insert depends
// on the primary key (panel, seq).
constexpr const char* kSchema = "CREATE TABLE journal_entries (\n"
                                "    panel TEXT NOT NULL,\n"
                                "    seq BIGINT NOT NULL,\n"
                                "    time_ms BIGINT NOT NULL,\n"
                                "    kind TEXT NOT NULL,\n"
                                "    prefix TEXT NOT NULL,\n"
                                "    screen INTEGER,\n"
                                "    machine INTEGER,\n"
                                "    name TEXT NOT NULL,\n"
                                "    text TEXT NOT NULL,\n"
                                "    value DOUBLE PRECISION,\n"
                                "    needs_ack BOOLEAN NOT NULL,\n"
                                "    ack_panel TEXT,\n"
                                "    ack_seq BIGINT,\n"
                                "    who TEXT NOT NULL,\n"
                                "    role TEXT NOT NULL,\n"
                                "    PRIMARY KEY (panel, seq)\n"
                                ");\n"
                                "CREATE INDEX journal_entries_time ON journal_entries (time_ms);\n";

// Must match the insert's column list and the order of fields and isNull in sendSome(); with a
// larger number the extra fields would compile as empty strings.
constexpr int kColumns = 15;

std::string firstLine(const char* message)
{
    std::string text = message ? message : "";
    if (auto end = text.find('\n'); end != std::string::npos)
        text.resize(end);
    return text;
}

}

struct Forwarder::Connection {
    PGconn* connection { nullptr };
    ~Connection() { close(); }
    void close()
    {
        if (connection)
            PQfinish(connection);
        connection = nullptr;
    }
};

const char* Forwarder::schema()
{
    return kSchema;
}

std::string Forwarder::shown(const std::string& connection)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (!options) {
        std::string why = error ? firstLine(error) : "cannot be read";
        PQfreemem(error);
        throw ForwardError("not a PostgreSQL connection string: " + why);
    }
    std::string host, port, dbname, user, passfile;
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const std::string keyword = o->keyword;
        if (keyword == "password")
            password = *o->val != '\0';
        else if (keyword == "host" || keyword == "hostaddr")
            host = o->val;
        else if (keyword == "port")
            port = o->val;
        else if (keyword == "dbname")
            dbname = o->val;
        else if (keyword == "user")
            user = o->val;
    }
    PQconninfoFree(options);
    if (password)
        throw ForwardError(
            "the connection string holds a password, which any user of the machine can read on a "
            "command line: give it in a password file instead (passfile=FILE, or the file PGPASSFILE "
            "names)");
    return "postgresql://" + (user.empty() ? "" : user + "@") + (host.empty() ? "localhost" : host)
        + (port.empty() ? "" : ":" + port) + "/" + dbname;
}

Forwarder::Forwarder(const std::filesystem::path& file, ForwarderOptions options)
    : m_file(file)
    , m_options(std::move(options))
    , m_target(shown(m_options.connection))
    , m_connection(std::make_unique<Connection>())
{
    m_status.server = m_target;
    // Started last, when the members set above are ready for run(); a bad connection string has
    // thrown before this.
    m_thread = std::thread([this] { run(); });
}

Forwarder::~Forwarder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A connection attempt or statement in progress is not interrupted, so this can block until it
    // returns.
    m_thread.join();
}

void Forwarder::wake()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag keeps a wake that comes while the thread is busy: its next pause then ends at
        // once.
        m_woken = true;
    }
    m_wake.notify_all();
}

void Forwarder::hold(bool held)
{
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
        // Cuts a pause short, so that run() gets back to its check of m_held; a batch under way is
        // finished first.
        m_woken = true;
    }
    m_wake.notify_all();
}

ForwarderStatus Forwarder::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool Forwarder::caughtUp(std::chrono::milliseconds timeout)
{
    StoreOptions reading;
    reading.readOnly = true;
    // The goal is fixed here, so entries added during the wait do not prolong it.
    const int64_t last = Store(m_file, reading).lastId();
    wake();
    std::unique_lock lock(m_mutex);
    return m_progress.wait_for(lock, timeout, [&] { return m_status.position >= last; });
}

void Forwarder::setProblem(const std::string& problem)
{
    std::lock_guard lock(m_mutex);
    m_status.problem = problem;
    m_status.connected = m_connection->connection != nullptr;
}

// Sends one batch as one statement and returns true if it went through. False means nothing to
// send or a failure; run() tells them apart by the problem in the status. Needs an open
// connection.
bool Forwarder::sendSome(Store& store)
{
    const auto rows = store.after(m_last, m_options.batch);
    if (rows.empty())
        return false;
    std::string sql
        = "INSERT INTO journal_entries (panel, seq, time_ms, kind, prefix, screen, machine, name, text, "
          "value, needs_ack, ack_panel, ack_seq, who, role) VALUES ";
    std::vector<std::string> values;
    std::vector<bool> nulls;
    values.reserve(rows.size() * kColumns);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Entry& e = rows[r].second;
        sql += r ? ", (" : "(";
        // Numbering runs on across rows: the second row has $16 to $30. PostgreSQL takes at most
        // 65535 parameters in a statement, which limits a batch to 4369 rows.
        for (int c = 0; c < kColumns; ++c)
            sql += (c ? ", $" : "$") + std::to_string(r * kColumns + static_cast<std::size_t>(c) + 1);
        sql += ")";
        char value[32] = "";
        // 17 significant digits bring a double back unchanged.
        if (e.value)
            std::snprintf(value, sizeof value, "%.17g", *e.value);
        const std::string fields[kColumns] { e.panel, std::to_string(e.sequence), std::to_string(e.timeMs),
            std::string(kindName(e.kind)), e.prefix, e.screen ? std::to_string(*e.screen) : "",
            e.machine ? std::to_string(*e.machine) : "", e.name, e.text, value, e.needsAck ? "t" : "f",
            e.acknowledges ? e.acknowledgesPanel : "", e.acknowledges ? std::to_string(*e.acknowledges) : "",
            e.who, e.role };
        // An absent number must go out as NULL, since PostgreSQL refuses an empty string for a
        // numeric column.
        const bool isNull[kColumns] { false, false, false, false, false, !e.screen, !e.machine, false, false,
            !e.value, false, !e.acknowledges, !e.acknowledges, false, false };
        for (int c = 0; c < kColumns; ++c) {
            values.push_back(fields[c]);
            nulls.push_back(isNull[c]);
        }
    }
    sql += " ON CONFLICT (panel, seq) DO NOTHING";
    // The pointers are taken once values is complete, because a vector that grows moves its
    // strings.
    std::vector<const char*> parameters(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        parameters[i] = nulls[i] ? nullptr : values[i].c_str();
    PGresult* result = PQexecParams(m_connection->connection, sql.c_str(),
        static_cast<int>(parameters.size()), nullptr, parameters.data(), nullptr, nullptr, 0);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    // Rows skipped by ON CONFLICT are not counted: of 100 rows with 30 already there, 70 add to
    // sent and 30 to ignored. Count and message are read before PQclear frees them.
    const uint64_t taken = ok ? std::strtoull(PQcmdTuples(result), nullptr, 10) : 0;
    const std::string error = ok ? "" : firstLine(PQresultErrorMessage(result));
    PQclear(result);
    if (!ok) {
        // A lost connection is closed so that run() makes a new one; after a refusal it stays
        // open. Either way m_last is unchanged and the next try starts from the same place.
        const bool away = PQstatus(m_connection->connection) != CONNECTION_OK;
        if (away)
            m_connection->close();
        setProblem(
            "the plant's journal " + m_target + (away ? " is away: " : " refuses the entries: ") + error);
        return false;
    }
    const int64_t last = rows.back().first;
    // Saved before m_last moves: if the store throws, run() reopens it and reads the position from
    // there.
    store.setForwarded(m_target, last);
    m_last = last;
    {
        std::lock_guard lock(m_mutex);
        m_status.sent += taken;
        m_status.ignored += rows.size() - taken;
        m_status.position = last;
        m_status.problem.clear();
        m_status.connected = true;
    }
    m_progress.notify_all();
    return true;
}

void Forwarder::run()
{
    std::unique_ptr<Store> store;
    // Sleeps until the time is up, a wake or a stop, and returns false for a stop.
    auto pause = [&](std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, wait, [&] { return m_stop || m_woken; });
        m_woken = false;
        return !m_stop;
    };
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_held; });
            if (m_stop)
                break;
        }
        try {
            if (!store) {
                store = std::make_unique<Store>(m_file);
                m_last = store->forwarded(m_target);
                std::lock_guard lock(m_mutex);
                m_status.position = m_last;
            }
            if (!m_connection->connection) {
                PGconn* connection = PQconnectdb(m_options.connection.c_str());
                // A failed attempt still yields an object, which is freed with PQfinish after its
                // message has been copied.
                if (PQstatus(connection) != CONNECTION_OK) {
                    const std::string why = firstLine(PQerrorMessage(connection));
                    PQfinish(connection);
                    setProblem("the plant's journal " + m_target + " refuses the connection: " + why);
                    if (!pause(m_options.retryEvery))
                        break;
                    continue;
                }
                PGresult* found = PQexec(connection,
                    "SELECT 1 FROM information_schema.columns WHERE table_name = 'journal_entries' AND "
                    "column_name "
                    "= 'seq'");
                const bool schema = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) == 1;
                PQclear(found);
                if (!schema) {
                    PQfinish(connection);
                    setProblem("the plant's journal " + m_target
                        + " lacks the table journal_entries: create it with the SQL of docs/panel.md");
                    if (!pause(m_options.retryEvery))
                        break;
                    continue;
                }
                // Handed over after the table check, so that a failed check is reported as not
                // connected.
                m_connection->connection = connection;
                setProblem("");
            }
            // A backlog goes out batch after batch without a pause, with the stop and hold flags
            // looked at in between.
            if (sendSome(*store))
                continue;
            const bool failing = !status().problem.empty();
            if (!pause(failing ? m_options.retryEvery : m_options.pollEvery))
                break;
        } catch (const StoreError& e) {
            setProblem(std::string("the journal cannot be read for the plant's journal: ") + e.what());
            // Makes the next pass open the store again and reread the position; the server
            // connection is kept.
            store.reset();
            if (!pause(m_options.retryEvery))
                break;
        }
    }
    m_connection->close();
}

}
