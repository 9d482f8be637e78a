#include <bobbin/modbus/poller.h>

#include <bobbin/modbus/codec.h>

#include <bobbin/wire/quoting.h>

#include <modbus/modbus.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace modbus {

namespace {

constexpr std::chrono::seconds kBackoff[]
    = { std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(5) };

const char* exceptionName(int code)
{
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "server device failure";
    case 5:
        return "acknowledge";
    case 6:
        return "server device busy";
    case 7:
        return "negative acknowledge";
    case 8:
        return "memory parity error";
    case 10:
        return "gateway path unavailable";
    case 11:
        return "gateway target device failed to respond";
    default:
        return "unknown exception";
    }
}

std::string milliseconds(std::chrono::milliseconds time)
{
    return std::to_string(time.count()) + " ms";
}

// The words of one request, bits as words of 0 and 1.
int readRequest(modbus_t* context, const Request& request, std::vector<uint16_t>& words)
{
    words.assign(static_cast<std::size_t>(request.count), 0);
    if (isBitTable(request.table)) {
        std::vector<uint8_t> bits(static_cast<std::size_t>(request.count));
        int read = request.table == Table::Coil
            ? modbus_read_bits(context, request.address, request.count, bits.data())
            : modbus_read_input_bits(context, request.address, request.count, bits.data());
        std::copy(bits.begin(), bits.end(), words.begin());
        return read;
    }
    return request.table == Table::Holding
        ? modbus_read_registers(context, request.address, request.count, words.data())
        : modbus_read_input_registers(context, request.address, request.count, words.data());
}

}

std::optional<Endpoint> Endpoint::parse(std::string_view text, std::string& problem)
{
    constexpr std::string_view scheme = "tcp://";
    if (!text.starts_with(scheme)) {
        problem = "give tcp://HOST:PORT";
        return std::nullopt;
    }
    auto rest = text.substr(scheme.size());
    Endpoint endpoint;
    std::string_view port;
    if (rest.starts_with('[')) {
        auto close = rest.find(']');
        if (close == std::string_view::npos) {
            problem = "an IPv6 host ends with ]";
            return std::nullopt;
        }
        endpoint.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            problem = "after the host comes :PORT";
            return std::nullopt;
        }
        port = rest.empty() ? std::string_view {} : rest.substr(1);
    } else {
        auto colon = rest.rfind(':');
        endpoint.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos)
            port = rest.substr(colon + 1);
    }
    if (endpoint.host.empty() || endpoint.host.find_first_of("/@?#[] ") != std::string::npos) {
        problem = "no host, or a host with / @ ? # or a space";
        return std::nullopt;
    }
    if (rest.find(':') != std::string_view::npos || !port.empty()) {
        unsigned number = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || error != std::errc {} || end != port.data() + port.size() || number == 0
            || number > 65535) {
            problem = "the port is 1 to 65535";
            return std::nullopt;
        }
        endpoint.port = static_cast<uint16_t>(number);
    }
    return endpoint;
}

std::string Endpoint::text() const
{
    auto shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "tcp://" + shown + ":" + std::to_string(port);
}

struct Poller::Context {
    modbus_t* handle { nullptr };
    std::size_t failures { 0 };

    ~Context() { close(); }
    void close()
    {
        if (!handle)
            return;
        modbus_close(handle);
        modbus_free(handle);
        handle = nullptr;
    }
};

Poller::Poller(
    Endpoint server, Map map, PollTarget& target, Post post, std::optional<std::filesystem::path> journal)
    : m_server(std::move(server))
    , m_map(std::move(map))
    , m_target(target)
    , m_post(std::move(post))
    , m_outbox(journal ? std::make_unique<live::Outbox>(*journal) : std::make_unique<live::Outbox>())
{
    for (auto const& variable : m_map.variables)
        m_fields.push_back(variable.field);
    for (auto const& alarm : m_map.alarms) {
        m_fields.push_back(alarm.faults);
        m_fields.push_back(alarm.warnings);
    }
    for (auto const& field : { m_map.header.present, m_map.header.number, m_map.header.machine })
        if (field)
            m_fields.push_back(*field);
    m_plan = planReads(m_fields);
    m_status.server = m_server.text();
    m_status.unit = m_map.unit;
    std::set<int> units;
    for (auto const& field : m_fields)
        units.insert(field.unit);
    m_status.units.assign(units.begin(), units.end());
    m_status.period = m_map.period;
    m_status.restored = m_outbox->restored();
    m_status.queued = m_outbox->size();
    m_status.since = std::chrono::system_clock::now();
    m_status.problem = "not connected yet";
}

Poller::~Poller()
{
    stop();
}

void Poller::start()
{
    m_thread = std::thread([this] { run(); });
}

void Poller::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Poller::written(const std::string& name, const host::Variant& value)
{
    auto const* write = m_map.writeOf(name);
    if (!write) {
        m_target.note("modbus: the map writes no register for " + wire::excerpt(name) + "; not sent");
        return;
    }
    queue(name, write->field, value);
}

void Poller::selected(int32_t screen)
{
    if (m_map.select)
        queue("the screen change to " + std::to_string(screen), *m_map.select, host::Variant(screen));
}

void Poller::queue(const std::string& what, const Field& field, const host::Variant& value)
{
    auto words = encode(field, value);
    if (auto const* problem = std::get_if<std::string>(&words)) {
        drop(what, *problem + " (" + field.where() + ")");
        m_target.dropped(what, *problem);
        return;
    }
    nlohmann::json payload = { { "unit", field.unit }, { "table", nameOf(field.table) },
        { "address", field.address }, { "words", std::get<std::vector<uint16_t>>(words) } };
    {
        std::lock_guard lock(m_mutex);
        m_outbox->push({ what, payload.dump(), false });
        m_status.queued = m_outbox->size();
    }
    m_wake.notify_all();
}

void Poller::drop(const std::string& what, const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    ++m_status.dropped;
    m_status.dropReason = wire::excerpt(what) + ": " + reason;
}

PollerStatus Poller::status() const
{
    std::lock_guard lock(m_mutex);
    auto status = m_status;
    status.dropped += m_outbox->dropped();
    return status;
}

std::string Poller::problemOf(int error, const Request& request, bool& lost) const
{
    lost = false;
    if (error > MODBUS_ENOBASE && error <= MODBUS_ENOBASE + 11) {
        int code = error - MODBUS_ENOBASE;
        std::string exception = "Modbus exception " + std::to_string(code) + " (" + exceptionName(code) + ")";
        if (code == 10 || code == 11)
            return "unknown unit " + std::to_string(request.unit) + ": " + exception + " for "
                + request.where();
        return exception + " for " + request.where();
    }
    if (error == ETIMEDOUT)
        return "timeout: no answer for " + request.where() + " within " + milliseconds(m_map.timeout);
    if (error >= EMBBADCRC && error <= EMBBADSLAVE)
        return "malformed answer for " + request.where() + ": " + modbus_strerror(error);
    lost = true;
    return "the connection to " + m_server.text() + " broke: " + modbus_strerror(error);
}

bool Poller::connect(Context& context)
{
    context.close();
    context.handle = modbus_new_tcp_pi(m_server.host.c_str(), std::to_string(m_server.port).c_str());
    if (!context.handle) {
        lose(context, std::string("cannot make a Modbus context: ") + modbus_strerror(errno));
        return false;
    }
    auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(m_map.timeout);
    modbus_set_response_timeout(context.handle, static_cast<uint32_t>(timeout.count() / 1000000),
        static_cast<uint32_t>(timeout.count() % 1000000));
    if (modbus_connect(context.handle) == -1) {
        int error = errno;
        std::string why = error == ECONNREFUSED ? "connection refused by " + m_server.text()
            : error == ETIMEDOUT || error == EINPROGRESS
            ? "timeout: " + m_server.text() + " did not accept the connection within "
                + milliseconds(m_map.timeout)
            : "cannot connect to " + m_server.text() + ": " + modbus_strerror(error);
        lose(context, why);
        return false;
    }
    context.failures = 0;
    m_lastValues.clear();
    m_lastAnswers.clear();
    m_lastHeader.reset();
    m_lastRefusals.clear();
    {
        std::lock_guard lock(m_mutex);
        m_status.connected = true;
        m_status.since = std::chrono::system_clock::now();
        m_status.problem.clear();
    }
    m_post([this] { m_target.connectionChanged(true, {}); });
    return true;
}

void Poller::lose(Context& context, const std::string& why)
{
    bool was = false;
    bool sameProblem = false;
    context.close();
    {
        std::lock_guard lock(m_mutex);
        was = m_status.connected;
        sameProblem = m_status.problem == why;
        m_status.connected = false;
        m_status.problem = why;
        if (was || !sameProblem)
            m_status.since = std::chrono::system_clock::now();
    }
    // Said once, not at every attempt that fails alike.
    if (was || !sameProblem || context.failures == 0)
        m_post([this, why] { m_target.connectionChanged(false, why); });
    ++context.failures;
}

Poller::Outcome Poller::sendWrite(
    Context& context, const live::Publication& publication, std::string& problem)
{
    auto payload = nlohmann::json::parse(publication.payload, nullptr, false);
    Request request;
    std::vector<uint16_t> words;
    try {
        request.unit = payload.at("unit").get<int>();
        auto table = payload.at("table").get<std::string>();
        request.table = table == "coil" ? Table::Coil : Table::Holding;
        request.address = payload.at("address").get<uint16_t>();
        words = payload.at("words").get<std::vector<uint16_t>>();
        request.count = static_cast<int>(words.size());
    } catch (const nlohmann::json::exception&) {
        problem = "a write the outbox holds is unreadable";
        return Outcome::Failed;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        modbus_set_slave(context.handle, request.unit);
        int done = request.table == Table::Coil
            ? modbus_write_bit(context.handle, request.address, words[0] != 0)
            : words.size() == 1
            ? modbus_write_register(context.handle, request.address, words[0])
            : modbus_write_registers(context.handle, request.address, request.count, words.data());
        if (done != -1)
            return Outcome::Done;
        int error = errno;
        bool lost = false;
        problem = problemOf(error, request, lost);
        if (lost)
            return Outcome::Lost;
        if (error != ETIMEDOUT)
            return Outcome::Failed;
        modbus_flush(context.handle);
        if (attempt == 0)
            m_post([this, what = publication.topic, problem] {
                m_target.note("modbus: " + wire::excerpt(what) + ": " + problem + "; sent once more");
            });
    }
    problem += ", and again when sent once more";
    return Outcome::Failed;
}

void Poller::sendWrites(Context& context)
{
    while (context.handle) {
        std::optional<live::Outbox::Entry> entry;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || m_outbox->empty())
                return;
            entry = m_outbox->entries().front();
        }
        std::string problem;
        auto outcome = sendWrite(context, entry->publication, problem);
        if (outcome == Outcome::Lost) {
            lose(context, problem);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_outbox->removeSerial(entry->serial);
            m_status.queued = m_outbox->size();
            if (outcome == Outcome::Done)
                ++m_status.written;
        }
        if (outcome == Outcome::Failed) {
            drop(entry->publication.topic, problem);
            m_post([this, what = entry->publication.topic, problem] { m_target.dropped(what, problem); });
        }
    }
}

void Poller::poll(Context& context)
{
    auto started = std::chrono::steady_clock::now();
    std::vector<std::vector<uint16_t>> answers(m_plan.requests.size());
    std::vector<bool> read(m_plan.requests.size(), false);
    std::vector<std::string> problems;
    // The requests that timed out, by their index in problems.
    std::vector<std::pair<std::size_t, std::size_t>> timedOut;
    std::set<int> silent;
    for (std::size_t i = 0; i < m_plan.requests.size(); ++i) {
        auto const& request = m_plan.requests[i];
        // A unit that let one request time out is not asked again this cycle, so that one
        // silent unit does not hold up the others' cycle by a timeout for each request.
        if (silent.count(request.unit))
            continue;
        modbus_set_slave(context.handle, request.unit);
        if (readRequest(context.handle, request, answers[i]) == request.count) {
            read[i] = true;
            continue;
        }
        int error = errno;
        bool lost = false;
        auto problem = problemOf(error, request, lost);
        if (lost) {
            lose(context, problem);
            return;
        }
        problems.push_back(problem);
        if (error == ETIMEDOUT) {
            timedOut.emplace_back(problems.size() - 1, i);
            silent.insert(request.unit);
            modbus_flush(context.handle);
        }
        if (error >= EMBBADCRC)
            modbus_flush(context.handle);
    }
    auto time
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    Cycle cycle;
    cycle.time = time;
    std::size_t rejected = 0;
    // The value of field `index`, or null when it was not read or is no value.
    auto valueOf = [&](std::size_t index, const std::string& name) -> std::optional<host::Variant> {
        auto place = m_plan.places[index];
        if (!read[place.request])
            return std::nullopt;
        auto const& words = answers[place.request];
        auto value = decode(m_fields[index],
            std::span(words).subspan(
                static_cast<std::size_t>(place.offset), static_cast<std::size_t>(m_fields[index].width)));
        if (auto const* problem = std::get_if<std::string>(&value)) {
            auto refusal = *problem + " (" + m_fields[index].where() + ")";
            auto& said = m_lastRefusals[name];
            if (said != refusal) {
                said = refusal;
                cycle.refusals.push_back(name + ": " + refusal);
                ++rejected;
            }
            return std::nullopt;
        }
        m_lastRefusals.erase(name);
        return std::get<host::Variant>(value);
    };

    std::size_t index = 0;
    for (auto const& variable : m_map.variables) {
        auto value = valueOf(index++, variable.name);
        if (!value) {
            cycle.staleVariables.insert(variable.name);
            m_lastValues.erase(variable.name);
            continue;
        }
        auto known = m_lastValues.find(variable.name);
        if (known != m_lastValues.end() && known->second == *value
            && known->second.storage().index() == value->storage().index())
            continue;
        m_lastValues[variable.name] = *value;
        auto typing = variable.field.type == Type::Int16 ? wire::Typing::AsVariable : wire::Typing::AsSent;
        cycle.updates.push_back(live::SetVariable { variable.name, *value, typing });
    }
    for (auto const& alarm : m_map.alarms) {
        auto name = "alarm " + std::to_string(alarm.query.screen) + "/" + std::to_string(alarm.query.mode);
        auto faults = valueOf(index++, name + " faults");
        auto warnings = valueOf(index++, name + " warnings");
        // Both counts, each a whole number within a Long, or no answer.
        int64_t counts[2] = { 0, 0 };
        bool counted = faults && warnings;
        for (int which = 0; counted && which < 2; ++which) {
            auto whole = wholeOf(which == 0 ? *faults : *warnings);
            counted = whole.has_value();
            counts[which] = whole.value_or(0);
        }
        bool fits = counted && counts[0] <= INT32_MAX && counts[1] <= INT32_MAX;
        if (counted && !fits) {
            auto& said = m_lastRefusals[name];
            std::string refusal = "a count beyond 2,147,483,647 (" + alarm.faults.where() + ")";
            if (said != refusal) {
                said = refusal;
                cycle.refusals.push_back(name + ": " + refusal);
                ++rejected;
            }
        }
        if (!fits) {
            cycle.failedQueries.insert(alarm.query);
            m_lastAnswers.erase(alarm.query);
            continue;
        }
        wire::AlarmAnswer answer { wire::AlarmAnswer::Kind::Answered, static_cast<int32_t>(counts[0]),
            static_cast<int32_t>(counts[1]) };
        auto known = m_lastAnswers.find(alarm.query);
        if (known != m_lastAnswers.end() && known->second == answer)
            continue;
        m_lastAnswers[alarm.query] = answer;
        cycle.updates.push_back(live::SetAlarm { alarm.query, answer });
    }
    auto const& header = m_map.header;
    if (header.present || header.number) {
        std::optional<host::Variant> present, number, machine;
        bool whole = true;
        if (header.present)
            whole = (present = valueOf(index++, "header present")).has_value();
        if (header.number) {
            number = valueOf(index++, "header number");
            machine = valueOf(index++, "header machine");
            whole = whole && number && machine;
        }
        if (whole) {
            live::HeaderState state;
            state.present = present && std::get<bool>(present->storage());
            if (number) {
                state.number = std::get<int16_t>(number->storage());
                state.machine = std::get<int16_t>(machine->storage());
                state.highAlarm = state.number != 0;
            }
            auto same = [](const live::HeaderState& a, const live::HeaderState& b) {
                return a.present == b.present && a.highAlarm == b.highAlarm && a.number == b.number
                    && a.machine == b.machine;
            };
            if (!m_lastHeader || !same(*m_lastHeader, state)) {
                m_lastHeader = state;
                cycle.updates.push_back(state);
            }
        }
    }

    // A unit that is silent while others on the same connection answer is most likely
    // not there: a device behind a gateway that has no such unit often answers nothing.
    std::set<int> answering;
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i])
            answering.insert(m_plan.requests[i].unit);
    for (auto [problem, request] : timedOut) {
        auto const& silentRequest = m_plan.requests[request];
        if (answering.empty() || answering.count(silentRequest.unit))
            continue;
        std::string others;
        for (int unit : answering)
            others += (others.empty() ? "" : ", ") + std::to_string(unit);
        problems[problem] = "unknown unit " + std::to_string(silentRequest.unit) + ": no answer for "
            + silentRequest.where() + " within " + milliseconds(m_map.timeout) + ", while unit"
            + (answering.size() > 1 ? "s " + others + " answer" : " " + others + " answers");
    }
    if (!problems.empty())
        cycle.problem = problems.front()
            + (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : "");
    {
        std::lock_guard lock(m_mutex);
        m_status.lastCycle = time;
        ++m_status.cycles;
        m_status.requests += m_plan.requests.size();
        m_status.rejected += rejected;
        m_status.problem = cycle.problem;
    }
    m_post([this, cycle = std::move(cycle)] { m_target.cycled(cycle); });
}

void Poller::run()
{
    Context context;
    auto next = std::chrono::steady_clock::now();
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_until(
                lock, next, [this] { return m_stopping || (m_status.connected && !m_outbox->empty()); });
            if (m_stopping)
                return;
        }
        if (!context.handle) {
            if (!connect(context)) {
                auto wait = kBackoff[std::min(context.failures, std::size(kBackoff)) - 1];
                next = std::chrono::steady_clock::now() + wait;
                continue;
            }
            next = std::chrono::steady_clock::now();
        }
        sendWrites(context);
        if (!context.handle) {
            next = std::chrono::steady_clock::now() + kBackoff[0];
            continue;
        }
        if (std::chrono::steady_clock::now() < next)
            continue;
        // The next cycle starts one period after this one started, whatever it took.
        next += m_map.period;
        auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now + m_map.period;
        poll(context);
        if (!context.handle)
            next = std::chrono::steady_clock::now() + kBackoff[0];
    }
}

}
