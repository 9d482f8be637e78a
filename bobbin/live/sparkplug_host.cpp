/*
 * Turns the MQTT messages of one edge node into updates for the panel and builds the topics and
 * payloads the panel sends back. read() is the way in: it sorts a message by topic and decodes it,
 * lets node births and deaths act at once, and puts the other messages through the birth and
 * sequence checks before birth(), data() or death() sees them. birth() fills the table of metrics
 * that data() looks up, and it alone sets m_current, which data() depends on. lose() drops that
 * standing when something was missed. Nothing here locks, so calls must come one at a time.
 */
#include <bobbin/live/sparkplug_host.h>

#include <bobbin/host/file_io.h>
#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>

#include <array>

namespace live::sparkplug {

namespace {

// The number after 255 is (255 + 1) % 256 = 0.
constexpr uint64_t kSeqModulus = 256;

// One topic level as Sparkplug names a group, a node, a device or a host: not empty, no
// separator, no wildcard.
std::optional<std::string> levelProblem(std::string_view level, const char* what)
{
    if (level.empty())
        return std::string(what) + " is empty";
    // A '/' would shift the levels of the topics built from this name, and '+' or '#' would make a
    // subscription match other nodes too.
    if (level.find_first_of("/+#") != std::string_view::npos)
        return std::string(what) + " must not hold '/', '+' or '#'";
    if (!host::isValidUtf8(level))
        return std::string(what) + " is not UTF-8";
    return std::nullopt;
}

// Data may carry only an alias, so that stands in for an empty name; with neither, the text is
// "alias 0".
std::string named(const Metric& metric)
{
    return metric.name.empty() ? "alias " + std::to_string(metric.alias.value_or(0))
                               : wire::excerpt(metric.name);
}

// bdSeq as a birth or a death gives it: a whole number of any integer datatype.
std::optional<uint64_t> bdSeqOf(const Payload& payload)
{
    // The first metric of that name settles it: a null, negative or non-integer value gives
    // nothing, and later ones are not looked at.
    for (auto const& metric : payload.metrics) {
        if (metric.name != names::kBdSeq)
            continue;
        auto read = valueOf(metric.datatype.value_or(DataType::UInt64), metric);
        if (auto const* value = std::get_if<Value>(&read)) {
            if (auto const* natural = std::get_if<uint64_t>(value))
                return *natural;
            // Signed datatypes arrive as int64_t, so a birth with Int64 7 and a death with UInt64
            // 7 give the same number and match in read().
            if (auto const* whole = std::get_if<int64_t>(value); whole && *whole >= 0)
                return static_cast<uint64_t>(*whole);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string payloadOf(std::vector<Metric> metrics, uint64_t now)
{
    Payload payload;
    payload.timestamp = now;
    payload.metrics = std::move(metrics);
    return encode(payload);
}

}

// Cuts at each '/' and checks the number of levels before their content. "plant/line1/" gives
// three levels and fails with "the device is empty"; an empty text gives one level and fails on
// the count. `problem` is written only on failure.
std::optional<Target> Target::parse(std::string_view text, std::string& problem)
{
    std::vector<std::string_view> levels;
    std::size_t at = 0;
    for (;;) {
        auto slash = text.find('/', at);
        // With no further slash the length is npos, which substr takes as the rest of the text.
        levels.push_back(text.substr(at, slash == std::string_view::npos ? slash : slash - at));
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    if (levels.size() < 2 || levels.size() > 3) {
        problem = "give GROUP/EDGE_NODE or GROUP/EDGE_NODE/DEVICE";
        return std::nullopt;
    }
    static constexpr std::array<const char*, 3> kWhat { "the group", "the edge node", "the device" };
    // The count check above keeps the index within the three entries of kWhat.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (auto wrong = levelProblem(levels[i], kWhat[i])) {
            problem = *wrong;
            return std::nullopt;
        }
    }
    Target target { std::string(levels[0]), std::string(levels[1]), std::nullopt };
    if (levels.size() == 3)
        target.device = std::string(levels[2]);
    return target;
}

std::string Target::text() const
{
    return group + "/" + edgeNode + (device ? "/" + *device : "");
}

// The prefix is built from m_target.group because the parameter has been moved from by then. That
// needs m_target to stay declared before m_prefix, as members are initialised in order of
// declaration.
Host::Host(Target target, std::string hostId, std::vector<AlarmPair> alarmPairs)
    : m_target(std::move(target))
    , m_hostId(std::move(hostId))
    , m_prefix(std::string(kNamespace) + "/" + m_target.group + "/")
    , m_alarmPairs(std::move(alarmPairs))
{
}

std::optional<std::string> Host::hostIdProblem(std::string_view id)
{
    return levelProblem(id, "the host id");
}

std::vector<std::string> Host::subscriptions() const
{
    std::vector<std::string> topics;
    for (auto const* kind : { "NBIRTH", "NDATA", "NDEATH" })
        topics.push_back(m_prefix + kind + "/" + m_target.edgeNode);
    // '+' stands for exactly one level and so covers all devices of the node. Without the messages
    // of the devices not followed, inSequence() would find gaps that are none.
    for (auto const* kind : { "DBIRTH", "DDATA", "DDEATH" })
        topics.push_back(m_prefix + kind + "/" + m_target.edgeNode + "/+");
    return topics;
}

std::string Host::stateTopic() const
{
    return std::string(kNamespace) + "/STATE/" + m_hostId;
}

std::string Host::statePayload(bool online, uint64_t timestamp)
{
    // Only a boolean and a number go in, so there is nothing to escape in this JSON.
    return std::string("{\"online\": ") + (online ? "true" : "false")
        + ", \"timestamp\": " + std::to_string(timestamp) + "}";
}

std::string Host::commandTopic() const
{
    if (m_target.device)
        return m_prefix + "DCMD/" + m_target.edgeNode + "/" + *m_target.device;
    return nodeCommandTopic();
}

std::string Host::nodeCommandTopic() const
{
    return m_prefix + "NCMD/" + m_target.edgeNode;
}

std::string Host::quoted(std::string_view topic) const
{
    // A topic outside the group keeps its full text.
    if (topic.starts_with(m_prefix))
        topic.remove_prefix(m_prefix.size());
    return wire::excerpt(topic);
}

// Sorts a topic into a kind and tells in `ours` whether it concerns the followed node or device
// itself. When following plant/line1/press, "spBv1.0/plant/DDATA/line1/pump" gives DeviceData with
// `ours` false: read() must still count its seq. A topic of another node gives Other and is passed
// over.
Host::Kind Host::kindOf(std::string_view topic, bool& ours) const
{
    ours = false;
    if (!topic.starts_with(m_prefix))
        return Kind::Other;
    auto rest = topic.substr(m_prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return Kind::Other;
    auto kind = rest.substr(0, slash);
    auto where = rest.substr(slash + 1);
    if (kind == "NBIRTH" || kind == "NDATA" || kind == "NDEATH") {
        if (where != m_target.edgeNode)
            return Kind::Other;
        // When a device is followed, node messages keep their kind but are not ours; read() needs
        // the kind for births, deaths and seq.
        ours = !m_target.device;
        return kind == "NBIRTH" ? Kind::NodeBirth : kind == "NDATA" ? Kind::NodeData : Kind::NodeDeath;
    }
    if (kind == "DBIRTH" || kind == "DDATA" || kind == "DDEATH") {
        // The slash is part of the comparison, so that node "line1" does not take the topics of
        // "line10".
        if (!where.starts_with(m_target.edgeNode + "/"))
            return Kind::Other;
        auto device = where.substr(m_target.edgeNode.size() + 1);
        if (device.empty() || device.find('/') != std::string_view::npos)
            return Kind::Other;
        ours = m_target.device && device == *m_target.device;
        return kind == "DBIRTH" ? Kind::DeviceBirth : kind == "DDATA" ? Kind::DeviceData : Kind::DeviceDeath;
    }
    return Kind::Other;
}

// The metric table, m_bdSeq and m_lastBirth are kept. The old bdSeq still lets read() recognise
// the death of the last life seen, and the table is out of reach until birth() rebuilds it.
void Host::connectionStarted()
{
    m_nodeBorn = false;
    m_current = false;
    m_seq.reset();
}

// Makes the next message that is not an NBIRTH or NDEATH end in a request for a rebirth. It
// returns no update, unlike lose(), which reports the line as unknown.
void Host::missed()
{
    m_nodeBorn = false;
    m_current = false;
    m_seq.reset();
}

NodeStatus Host::status() const
{
    // The first value is whether the followed target is current, so for a device it can be false
    // while its node is born. bdSeq and seq belong to the node, the birth time to the target;
    // rebirthsAsked keeps its default of 0.
    return { m_current, m_bdSeq, m_birthTime, m_seq };
}

// Takes one message through all the checks and returns what came of it; a topic of no interest
// gives an empty result. Refusals do not throw, they are collected as text.
Heard Host::read(std::string_view topic, std::string_view payload)
{
    Heard heard;
    bool ours = false;
    auto kind = kindOf(topic, ours);
    if (kind == Kind::Other)
        return heard;
    auto decoded = decode(payload);
    // An undecodable payload leaves m_seq alone. If 5 was the last seq and the broken message was
    // number 6, the next one, 7, fails in inSequence() and leads to a rebirth request.
    if (!decoded.payload) {
        heard.refusals.push_back(decoded.refusal);
        return heard;
    }
    auto const& message = *decoded.payload;
    switch (kind) {
    case Kind::NodeBirth: {
        auto bdSeq = bdSeqOf(message);
        // All is checked before any state changes, so a refused NBIRTH leaves the earlier standing
        // as it was. Its seq only has to be in range: a birth starts the count and is not held
        // against the one due.
        if (!bdSeq || !message.seq || *message.seq >= kSeqModulus) {
            heard.refusals.push_back(
                std::string("an NBIRTH without ") + (bdSeq ? "a seq of 0 to 255" : "bdSeq"));
            return heard;
        }
        m_nodeBorn = true;
        m_bdSeq = bdSeq;
        m_seq = message.seq;
        if (!m_target.device) {
            birth(message, heard);
        } else if (m_current) {
            // The node's devices are born again after it; until then the device is not current.
            m_current = false;
            heard.updates.push_back(
                LineState { .state = LineState::State::Unknown, .birth = 0, .since = {} });
        }
        return heard;
    }
    case Kind::NodeDeath: {
        // A death of another life of the node (a will the broker held from before) is not
        // this birth's; the death of the last life seen is, even while a rebirth is awaited.
        auto bdSeq = bdSeqOf(message);
        if (!bdSeq) {
            heard.refusals.push_back("an NDEATH without bdSeq");
            return heard;
        }
        // m_bdSeq is empty until a first birth was read, so a death before that differs from it
        // and is ignored too.
        if (bdSeq != m_bdSeq)
            return heard;
        m_nodeBorn = false;
        m_seq.reset();
        // The death of the node takes a followed device offline as well, without a DDEATH. It is
        // reported whether or not the target is current.
        death(heard);
        return heard;
    }
    default:
        break;
    }
    // From here on come NDATA and the three device kinds, whichever device they are from.
    if (!m_nodeBorn) {
        heard.refusals.push_back("no birth of the node seen yet; asked for one");
        heard.askRebirth = true;
        return heard;
    }
    // inSequence() must stand first: it moves m_seq on for messages of other devices too. With
    // `ours` tested first, those would be skipped uncounted and the next message of ours would
    // look like a gap.
    if (!inSequence(message, heard) || !ours)
        return heard;
    switch (kind) {
    case Kind::DeviceBirth:
        birth(message, heard);
        break;
    case Kind::DeviceDeath:
        // A DDEATH for a device that is not current gives no second Offline.
        if (m_current)
            death(heard);
        break;
    default:
        // Reached when the node is born but its followed device is not, as after an NBIRTH with no
        // DBIRTH yet or after a DDEATH.
        if (!m_current) {
            heard.refusals.push_back("no birth of the device seen yet; asked for one");
            heard.askRebirth = true;
            break;
        }
        data(message, heard);
        break;
    }
    return heard;
}

// Moves m_seq on only when the message is the one due; otherwise lose() has cleared it. With 255
// last, 0 is due; with 7 last, a 9 fails because 8 was due, and a repeated 7 fails as well.
bool Host::inSequence(const Payload& payload, Heard& heard)
{
    auto due = m_seq ? (*m_seq + 1) % kSeqModulus : 0;
    if (!payload.seq || *payload.seq >= kSeqModulus) {
        lose(heard, "a message without a seq of 0 to 255");
        return false;
    }
    if (*payload.seq != due) {
        lose(heard,
            "seq " + std::to_string(*payload.seq) + " came, " + std::to_string(due)
                + " was due: a message was lost");
        return false;
    }
    m_seq = payload.seq;
    return true;
}

// The common exit when the panel's picture of the node can no longer be trusted. Clearing
// m_nodeBorn makes read() refuse all but births and deaths from then on. m_bdSeq stays, so an
// NDEATH of this life still counts.
void Host::lose(Heard& heard, const std::string& why)
{
    heard.refusals.push_back(why + "; asked for a rebirth");
    heard.askRebirth = true;
    m_nodeBorn = false;
    m_seq.reset();
    // Unknown is reported once, on leaving the current state, and not for each further loss.
    if (m_current) {
        m_current = false;
        heard.updates.push_back(LineState { .state = LineState::State::Unknown, .birth = 0, .since = {} });
    }
}

void Host::death(Heard& heard)
{
    m_current = false;
    // Carries the time of the last birth of the target, or 0 if there was none.
    heard.updates.push_back(LineState {
        .state = LineState::State::Offline, .birth = static_cast<int64_t>(m_lastBirth), .since = {} });
}

// Starts a new life of the target: forgets all that was held, announces it online, builds the
// metric table and takes the initial values. Values held from the birth raise no header or
// alarm-info events; the header goes out once, as a whole, at the end.
void Host::birth(const Payload& payload, Heard& heard)
{
    m_known.clear();
    m_byAlias.clear();
    m_byName.clear();
    m_alarms.clear();
    m_header = {};
    m_highNumber.reset();
    m_highMachine.reset();
    m_endTest = false;
    // A birth without a timestamp counts as time 0 here, while m_birthTime stays empty for
    // status().
    auto time = payload.timestamp.value_or(0);
    // A birth is a new life to the panel even when its timestamp repeats the last one's.
    if (m_current && time == m_lastBirth)
        heard.updates.push_back(LineState { .state = LineState::State::Unknown, .birth = 0, .since = {} });
    m_current = true;
    m_lastBirth = time;
    m_birthTime = payload.timestamp;
    heard.updates.push_back(LineState { .state = LineState::State::Online,
        .birth = static_cast<int64_t>(time),
        .since = payload.timestamp ? host::utcText(time) : std::string() });

    for (auto const& metric : payload.metrics) {
        // Metrics refused by these three checks do not enter the table, so later data for them
        // makes data() lose the node.
        if (metric.name.empty()) {
            heard.refusals.push_back(named(metric) + ": a birth metric without a name");
            continue;
        }
        if (!metric.datatype) {
            heard.refusals.push_back(named(metric) + ": a birth metric without a datatype");
            continue;
        }
        if (m_byName.count(metric.name) || (metric.alias && m_byAlias.count(*metric.alias))) {
            heard.refusals.push_back(named(metric) + ": its name or alias is given twice in the birth");
            continue;
        }
        Known known { metric.name, *metric.datatype, meaningOf(metric.name, m_alarmPairs), metric.timestamp };
        auto expected = dataTypeOf(known.meaning);
        auto index = m_known.size();
        if (metric.alias)
            m_byAlias.emplace(*metric.alias, index);
        m_byName.emplace(metric.name, index);
        m_known.push_back(std::move(known));
        auto& kept = m_known.back();
        // The metric stays in the table with a bad meaning instead of being left out: later data
        // for it then gets a refusal of its own and does not cost the whole node its standing.
        if (expected && *expected != kept.type) {
            heard.refusals.push_back(
                named(metric) + ": " + dataTypeName(kept.type) + ", not " + dataTypeName(*expected));
            kept.meaning = BadMetric { dataTypeName(kept.type) + ", not " + dataTypeName(*expected) };
            continue;
        }
        // Metrics without a meaning to the panel are kept in the table for the same reason, but
        // their values are not read.
        if (std::holds_alternative<OtherMetric>(kept.meaning))
            continue;
        auto read = valueOf(kept.type, metric);
        if (auto const* reason = std::get_if<std::string>(&read)) {
            heard.refusals.push_back(named(metric) + ": " + *reason);
            continue;
        }
        take(kept, std::get<Value>(read), true, heard);
    }
    // Done after all metrics, since the two counts of a query arrive as separate ones.
    // alarmTaken() looks up pairs already in the map, so it adds nothing during this loop.
    for (auto const& [pair, counts] : m_alarms)
        alarmTaken(pair, heard);
    m_header.highAlarm = m_highNumber && m_highMachine;
    m_header.number = m_highNumber.value_or(0);
    m_header.machine = m_highMachine.value_or(0);
    heard.updates.push_back(m_header);
}

void Host::data(const Payload& payload, Heard& heard)
{
    // A metric the birth did not give, or of another datatype, means the panel's picture of
    // the node is out of date: nothing of this message counts.
    std::vector<std::size_t> found;
    found.reserve(payload.metrics.size());
    // The first pass only checks and collects indices, so that one unknown metric stops the
    // message before any value is applied.
    for (auto const& metric : payload.metrics) {
        auto index = indexOf(metric);
        if (!index) {
            lose(heard,
                (metric.alias ? "alias " + std::to_string(*metric.alias)
                              : "metric " + wire::excerpt(metric.name))
                    + " is not in the birth");
            return;
        }
        auto const& known = m_known[*index];
        // Data may leave the datatype out; the one from the birth then holds.
        if (metric.datatype && *metric.datatype != known.type) {
            lose(heard,
                named(metric) + ": " + dataTypeName(*metric.datatype) + ", not the birth's "
                    + dataTypeName(known.type));
            return;
        }
        found.push_back(*index);
    }
    std::vector<AlarmPair> touched;
    heard.updates.reserve(heard.updates.size() + payload.metrics.size());
    // found[i] belongs to metrics[i], as the first pass added one index for each metric.
    for (std::size_t i = 0; i < payload.metrics.size(); ++i) {
        auto const& metric = payload.metrics[i];
        auto& known = m_known[found[i]];
        if (std::holds_alternative<OtherMetric>(known.meaning))
            continue;
        if (auto const* bad = std::get_if<BadMetric>(&known.meaning)) {
            heard.refusals.push_back(wire::excerpt(known.name) + ": " + bad->reason);
            continue;
        }
        // What is older than the value held is history, not news.
        if (metric.isHistorical
            || (metric.timestamp && known.timestamp && *metric.timestamp < *known.timestamp))
            continue;
        // The value is read before the timestamp moves on, so an unreadable one does not make
        // older good values count as history. Equal timestamps are accepted.
        auto read = valueOf(known.type, metric);
        if (auto const* reason = std::get_if<std::string>(&read)) {
            heard.refusals.push_back(wire::excerpt(known.name) + ": " + *reason);
            continue;
        }
        if (metric.timestamp)
            known.timestamp = metric.timestamp;
        take(known, std::get<Value>(read), false, heard);
        if (auto const* alarm = std::get_if<AlarmMetric>(&known.meaning))
            touched.push_back(alarm->pair);
    }
    // Waiting until all values are in keeps an answer from pairing new faults with old warnings of
    // the same message.
    for (auto const& pair : touched)
        alarmTaken(pair, heard);
}

std::optional<std::size_t> Host::indexOf(const Metric& metric) const
{
    // A metric with an alias is looked up by that alone: if the alias is unknown, its name is not
    // tried.
    if (metric.alias) {
        auto found = m_byAlias.find(*metric.alias);
        return found == m_byAlias.end() ? std::nullopt : std::optional(found->second);
    }
    auto found = m_byName.find(metric.name);
    return found == m_byName.end() ? std::nullopt : std::optional(found->second);
}

// Stores or reports one value according to its meaning. With `inBirth` set, header and alarm-info
// values are only stored, as starting points for later comparison; variables are reported either
// way.
void Host::take(Known& known, const Value& value, bool inBirth, Heard& heard)
{
    if (auto const* variable = std::get_if<VariableMetric>(&known.meaning)) {
        auto change = variableValue(variable->name, known.type, value);
        if (auto const* reason = std::get_if<std::string>(&change))
            heard.refusals.push_back(wire::excerpt(known.name) + ": " + *reason);
        else
            heard.updates.push_back(std::get<SetVariable>(std::move(change)));
        return;
    }
    if (auto const* alarm = std::get_if<AlarmMetric>(&known.meaning)) {
        // An optional holding a null says that the count came as null, an empty one that it never
        // came; alarmTaken() tells the two apart.
        auto& counts = m_alarms[alarm->pair];
        (alarm->faults ? counts.faults : counts.warnings) = value;
        return;
    }
    auto const* flag = std::get_if<bool>(&value);
    if (auto const* header = std::get_if<HeaderMetric>(&known.meaning)) {
        if (*header == HeaderMetric::Present) {
            // A null counts as absent.
            bool present = flag && *flag;
            if (!inBirth && present != m_header.present)
                heard.updates.push_back(
                    HeaderEvent { .kind = present ? HeaderEvent::Kind::Present : HeaderEvent::Kind::Absent });
            m_header.present = present;
            return;
        }
        auto const* whole = std::get_if<int64_t>(&value);
        // The cast keeps the value because birth() accepts these metrics as Int16 only; a null
        // empties the held half.
        auto number = whole ? std::optional<int16_t>(static_cast<int16_t>(*whole)) : std::nullopt;
        auto& held = *header == HeaderMetric::HighAlarmNumber ? m_highNumber : m_highMachine;
        bool changed = held != number;
        held = number;
        // An event needs a change and both halves. Starting from nulls, number 12 gives nothing,
        // machine 3 then gives one event 12/3, and a repeated 3 gives none.
        if (!inBirth && changed && m_highNumber && m_highMachine) {
            heard.updates.push_back(HeaderEvent {
                .kind = HeaderEvent::Kind::HighAlarm, .number = *m_highNumber, .machine = *m_highMachine });
            m_header.highAlarm = true;
            m_header.number = *m_highNumber;
            m_header.machine = *m_highMachine;
        }
        return;
    }
    if (auto const* info = std::get_if<AlarmInfoMetric>(&known.meaning)) {
        if (*info == AlarmInfoMetric::EndTest) {
            bool ended = flag && *flag;
            // Only the step from false to true counts: false, true, true, false, true gives two
            // events.
            if (!inBirth && ended && !m_endTest)
                heard.updates.push_back(AlarmInfoEvent { .kind = AlarmInfoEvent::Kind::EndTest, .name = {} });
            m_endTest = ended;
            return;
        }
        auto const* text = std::get_if<std::string>(&value);
        // Each text is reported, even one equal to the last; a null is not.
        if (!inBirth && text)
            heard.updates.push_back(AlarmInfoEvent { .kind = AlarmInfoEvent::Kind::Symbol, .name = *text });
    }
}

// Reports a query once both counts have come. Faults 2 and warnings 0 give Answered 2/0; a null in
// either gives Unanswered.
void Host::alarmTaken(AlarmPair pair, Heard& heard)
{
    auto const& counts = m_alarms[pair];
    if (!counts.faults || !counts.warnings)
        return;
    auto const* faults = std::get_if<int64_t>(&*counts.faults);
    auto const* warnings = std::get_if<int64_t>(&*counts.warnings);
    wire::AlarmAnswer answer { .kind = wire::AlarmAnswer::Kind::Unanswered };
    if (faults && warnings)
        answer = { .kind = wire::AlarmAnswer::Kind::Answered,
            .faults = static_cast<int32_t>(*faults),
            .warnings = static_cast<int32_t>(*warnings) };
    heard.updates.push_back(SetAlarm { .pair = pair, .answer = answer });
}

std::string Host::rebirthPayload(uint64_t now)
{
    return payloadOf({ metric(std::string(names::kRebirth), DataType::Boolean, true, now) }, now);
}

std::string Host::writePayload(const std::string& variable, const host::Variant& value, uint64_t now)
{
    // The datatype follows from what the variant holds, not from the datatype the birth gave for
    // that variable.
    auto [type, held] = metricValue(value);
    return payloadOf({ metric(variableMetric(variable), type, held, now) }, now);
}

std::string Host::selectPayload(int32_t screen, uint64_t now)
{
    // Signed integers travel in a Value as int64_t, whatever their datatype.
    return payloadOf({ metric(std::string(names::kSelect), DataType::Int32, int64_t { screen }, now) }, now);
}

std::string Host::reportPayload(const ErrorReport& report, uint64_t now)
{
    return payloadOf(
        { metric(std::string(names::kReport), DataType::String, Contract::reportPayload(report), now) }, now);
}

}
