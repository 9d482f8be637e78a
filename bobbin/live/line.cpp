/*
 * Carries traffic between the MQTT client and the UI thread, with one mutex over the state they
 * share. Inbound, onMessage() has the dialect read each payload and appends the results to
 * m_arrived; due() or the pacer thread posts deliver(), which swaps that list out and calls the
 * target. Outbound, send() pushes into the outbox and flush() hands entries to the client, while
 * say() bypasses the outbox. Connection changes, drops and overruns join the same list as updates,
 * so the target sees them in order.
 */
#include <bobbin/live/line.h>

#include <random>

#include <unistd.h>

namespace live {

namespace {

// Many panels may share one panel id (the host name, by default); the broker needs each
// client apart.
std::string uniqueClientId(const std::string& panelId)
{
    // The process id tells panels on one machine apart, the random part those on different
    // machines. A 32-bit draw prints as exactly eight hex digits, 255 as 000000ff, which with the
    // closing null fill the nine bytes.
    std::random_device random;
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    return "bobbin-panel-" + panelId + "-" + std::to_string(::getpid()) + "-" + suffix;
}

}

// The dialect must exist before the client: MqttClient's constructor already calls nextWill for
// its first handle. No thread runs until start(), so nothing here takes the mutex.
Line::Line(LineOptions options, LineTarget& target, Post post)
    : m_dialect(options.sparkplug ? sparkplugDialect(options) : plainDialect(options))
    , m_panelId(options.panelId)
    , m_broker(options.broker.url())
    , m_target(target)
    , m_post(std::move(post))
    , m_outbox(options.journal ? std::make_unique<Outbox>(*options.journal) : std::make_unique<Outbox>())
{
    m_status.broker = m_broker;
    m_status.prefix = options.sparkplug ? std::string(sparkplug::kNamespace) + "/" + options.sparkplug->group
                                        : options.prefix;
    m_status.panelId = m_panelId;
    m_status.since = std::chrono::system_clock::now();
    m_status.problem = "connecting";
    m_status.restored = m_outbox->restored();
    m_status.queued = m_outbox->size();
    m_status.dropped = m_outbox->dropped();
    // What the journal brought of the panel's own word on the line's topics.
    for (auto const& entry : m_outbox->entries())
        if (entry.publication.retained)
            m_ownWord[entry.publication.topic] = entry.serial;

    ClientOptions client;
    client.broker = options.broker;
    client.clientId = uniqueClientId(m_panelId);
    client.caFile = options.caFile;
    client.login = std::move(options.login);
    // Asked again for each handle the client makes, so the will can differ from one connection to
    // the next.
    client.nextWill = [this] { return m_dialect->will(); };
    client.subscriptions = m_dialect->subscriptions();
    client.maxPacket = m_dialect->maxPacket();
    client.probeTopic = m_dialect->probeTopic();
    m_client = std::make_unique<MqttClient>(std::move(client),
        ClientHandlers {
            .connected = [this] { onConnected(); },
            .lost = [this](const std::string& why) { onLost(why); },
            .message
            = [this](std::string_view topic, std::string_view payload) { onMessage(topic, payload); },
            .published = [this](int id, const std::string& refusal) { onPublished(id, refusal); },
            .subscribed = [this](const std::vector<std::string>& refusals) { onSubscribed(refusals); },
        });
}

Line::~Line()
{
    stop();
}

void Line::start()
{
    m_pacer = std::thread([this] { pace(); });
    m_client->start();
}

// The goodbye goes first, as the client takes nothing once disconnected. The client's thread ends
// before the pacer, so no callback adds arrivals afterwards. A second call, as from the
// destructor, finds nothing connected and nothing to join.
void Line::stop()
{
    if (m_client->connected())
        say(m_dialect->goodbye());
    m_client->stop();
    {
        // Set under the mutex: otherwise the pacer could test m_stopping, miss the notification
        // before it begins to wait, and never end.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_batchDue.notify_all();
    if (m_pacer.joinable())
        m_pacer.join();
}

void Line::onConnected()
{
    std::lock_guard lock(m_mutex);
    m_connected = true;
    // When the dialect wants to follow first, m_open is false here, the flush() below sends
    // nothing, and onSubscribed() opens the outbox. say() ignores m_open, so the dialect's own
    // publications go out either way.
    m_open = m_dialect->sendsBeforeFollowing();
    for (auto const& publication : m_dialect->connected())
        say(publication);
    // What was out on the last connection and not acknowledged goes again, first.
    m_outbox->unsendAll();
    flush();
    m_status.connected = true;
    m_status.since = std::chrono::system_clock::now();
    m_status.problem.clear();
    arrive(Connection { true, {} });
}

void Line::onSubscribed(const std::vector<std::string>& refusals)
{
    std::lock_guard lock(m_mutex);
    if (!refusals.empty()) {
        std::string said = "the broker refused the subscription to ";
        for (std::size_t i = 0; i < refusals.size(); ++i)
            said += (i ? "; " : "") + refusals[i];
        m_status.problem = said;
    }
    for (auto const& publication : m_dialect->following(refusals.empty()))
        say(publication);
    // Also reached after a resubscribe() on a standing connection, where m_open may already be
    // true. After a refusal, an outbox that waits for the subscriptions stays closed.
    if (refusals.empty() && !m_open) {
        m_open = true;
        flush();
    }
    arrive(Following { refusals });
}

void Line::onLost(const std::string& why)
{
    std::lock_guard lock(m_mutex);
    bool wasConnected = m_status.connected;
    m_connected = false;
    m_open = false;
    m_status.connected = false;
    // Failed retries leave the time alone, so it dates the outage from its beginning.
    if (wasConnected)
        m_status.since = std::chrono::system_clock::now();
    // A refusal repeats at every try; the page needs it once, the status always.
    if (!wasConnected && why == m_status.problem)
        return;
    m_status.problem = why;
    arrive(Connection { false, why });
}

void Line::onPublished(int id, const std::string& refusal)
{
    std::lock_guard lock(m_mutex);
    // The entry leaves the outbox whether the broker took or refused it; a refused one is counted
    // as dropped, not tried again.
    auto publication = m_outbox->remove(id);
    if (publication && !refusal.empty())
        drop(publication->topic, "the broker refused it: " + refusal);
    m_status.queued = m_outbox->size();
    // Room in the client's window: what waited behind may go now.
    flush();
}

void Line::flush()
{
    while (m_connected && m_open) {
        auto const* next = m_outbox->nextToSend();
        if (!next)
            break;
        // The mutex stays held until sent() has noted the id. onPublished() takes the same mutex,
        // so even an instant acknowledgement finds its entry.
        auto handed = m_client->publish(
            next->publication.topic, next->publication.payload, next->publication.retained);
        if (handed.id) {
            m_outbox->sent(*handed.id);
        } else if (!handed.refusal.empty()) {
            // Never on this broker: it must not hold up those after it.
            auto topic = next->publication.topic;
            // The topic was copied first because `next` points at the entry removed here.
            m_outbox->removeSerial(next->serial);
            drop(topic, handed.refusal);
        } else {
            // Neither id nor refusal means a passing trouble, such as a connection just lost: the
            // entry stays for a later flush().
            break;
        }
    }
    m_status.queued = m_outbox->size();
    // Two separate counts: 3 let go by the outbox and 2 refused by the client or the broker show
    // as 5.
    m_status.dropped = m_outbox->dropped() + m_refusedCount;
}

// Called with m_mutex held, once the entry has left the outbox.
void Line::drop(const std::string& topic, const std::string& reason)
{
    ++m_refusedCount;
    m_status.dropped = m_outbox->dropped() + m_refusedCount;
    m_status.dropReason = m_dialect->quoted(topic) + ": " + reason;
    arrive(Dropped { topic, reason });
}

void Line::onMessage(std::string_view topic, std::string_view payload)
{
    // What the panel's own word on the topic, still waiting for the broker, says in place
    // of the broker's older one.
    std::string own;
    // A flag of its own, because an empty payload is a word too and must still replace the
    // broker's.
    bool ownWord = false;
    {
        // The waiting payload is copied out under the lock, since a send() on another thread may
        // change the outbox while the dialect reads without it.
        std::lock_guard lock(m_mutex);
        ++m_status.received;
        if (m_overrun) {
            ++m_status.overrun;
            return;
        }
        if (!m_ownWord.empty()) {
            auto found = m_ownWord.find(std::string(topic));
            if (found != m_ownWord.end()) {
                if (auto const* waiting = m_outbox->find(found->second)) {
                    own = waiting->publication.payload;
                    ownWord = true;
                } else {
                    // The outbox no longer holds that serial, so the broker's word counts again,
                    // beginning with this message.
                    m_ownWord.erase(found);
                }
            }
        }
    }
    auto incoming = m_dialect->read(topic, ownWord ? std::string_view(own) : payload);
    // Replies go out before the bound is checked, so they are sent even when the readings are let
    // go.
    for (auto const& reply : incoming.replies)
        say(reply);
    std::lock_guard lock(m_mutex);
    if (!fits(payload.size() + incoming.readings.size() * sizeof(Arrival)))
        return;
    ++m_arrivedMessages;
    bool any = false;
    for (auto& reading : incoming.readings) {
        if (reading.refusal) {
            ++m_status.rejected;
            m_arrived.emplace_back(Refusal { std::string(topic), std::move(*reading.refusal) });
            any = true;
        } else if (reading.update) {
            m_arrived.emplace_back(std::move(*reading.update));
            any = true;
        }
    }
    if (any)
        due();
}

// With 19,999 messages waiting one more fits, with 20,000 none does; a total of exactly
// kHandOverBytes still fits. The bytes are added here, the message is counted by the caller.
bool Line::fits(std::size_t bytes)
{
    if (m_arrivedMessages < kHandOverMessages && m_arrivedBytes + bytes <= kHandOverBytes) {
        m_arrivedBytes += bytes;
        return true;
    }
    m_overrun = true;
    // The first message let go raises both counts, and onMessage() counts those after it: 50 in
    // one spell add 50 to overrun and 1 to overruns.
    ++m_status.overrun;
    ++m_status.overruns;
    auto why = "the panel fell behind the line by more than " + std::to_string(kHandOverMessages)
        + " messages or " + std::to_string(kHandOverBytes / (1024 * 1024))
        + " MB; what came meanwhile was let go, and the line's state is read again";
    m_dialect->missed();
    // Stands behind what had already arrived, and makes sure a batch is due: deliver() is what
    // ends the overrun.
    arrive(Overrun { why });
    return false;
}

void Line::arrive(Arrival arrival)
{
    m_arrived.push_back(std::move(arrival));
    due();
}

void Line::due()
{
    // One task takes everything that arrived until it runs.
    if (m_posted)
        return;
    // Say a batch was taken at 0 ms. An arrival at 0.5 ms wakes the pacer, which sleeps until 2
    // ms; one at 0.8 ms joins it without a wake-up. After a quiet spell, an arrival at 5 ms is
    // posted right here.
    if (std::chrono::steady_clock::now() - m_lastBatch >= kBatchSpacing) {
        m_posted = true;
        // Posted with m_mutex held, so m_post must queue the task and not run it in place:
        // deliver() locks the same mutex.
        m_post([this] { deliver(); });
    } else if (!m_pacerTimed) {
        // A pacer that waits for the batch's time wakes by itself; waking it for every
        // message would cost the network thread a system call each.
        m_batchDue.notify_all();
    }
}

void Line::pace()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Tested again after every wake-up, which may be spurious or come after due() has posted
        // the batch itself.
        if (m_arrived.empty() || m_posted) {
            m_batchDue.wait(lock);
            continue;
        }
        auto due = m_lastBatch + kBatchSpacing;
        if (std::chrono::steady_clock::now() < due) {
            m_pacerTimed = true;
            m_batchDue.wait_until(lock, due);
            m_pacerTimed = false;
            continue;
        }
        m_posted = true;
        m_post([this] { deliver(); });
    }
}

void Line::deliver()
{
    {
        std::lock_guard lock(m_mutex);
        m_batch.swap(m_arrived);
        m_arrivedMessages = 0;
        m_arrivedBytes = 0;
        // Cleared before the batch is applied, so that what arrives meanwhile can have the next
        // one posted. The spacing runs from the taking of a batch, not from the end of applying
        // it.
        m_posted = false;
        m_lastBatch = std::chrono::steady_clock::now();
        // Caught up: the broker says the line's state again, and what comes counts once
        // it has.
        if (m_overrun) {
            m_overrun = false;
            // Only sets a flag; the client's own thread subscribes again in its next round.
            m_client->resubscribe();
        }
    }
    // The pacer waits for the batch after this one.
    m_batchDue.notify_all();
    // Applied without the mutex, so the target may call written(), share() or status() from here,
    // which take it.
    for (auto& arrival : m_batch) {
        if (auto* update = std::get_if<Update>(&arrival)) {
            m_target.apply(std::move(*update));
        } else if (auto* refusal = std::get_if<Refusal>(&arrival)) {
            m_target.refused(refusal->topic, refusal->reason);
        } else if (auto* connection = std::get_if<Connection>(&arrival)) {
            m_target.connectionChanged(connection->connected, connection->why);
        } else if (auto* following = std::get_if<Following>(&arrival)) {
            m_target.following(following->refusals);
        } else if (auto* overrun = std::get_if<Overrun>(&arrival)) {
            m_target.overrun(overrun->why);
        } else {
            auto const& dropped = std::get<Dropped>(arrival);
            m_target.dropped(dropped.topic, dropped.reason);
        }
    }
    m_batch.clear();
    m_target.batchApplied();
}

void Line::send(Publication publication)
{
    std::lock_guard lock(m_mutex);
    auto retained = publication.retained;
    auto topic = retained ? publication.topic : std::string();
    auto serial = m_outbox->push(std::move(publication));
    // Noted under the same lock as the push, so onMessage() cannot look between the two and let an
    // older word of the broker's through.
    if (retained)
        m_ownWord[topic] = serial;
    flush();
}

// Nothing is kept or retried: without a connection the publication is lost. It leaves m_mutex
// alone, so callers may hold it or not.
void Line::say(const Publication& publication)
{
    m_client->publish(publication.topic, publication.payload, publication.retained);
}

// Goes through the outbox, so a value written while the broker is away waits for the connection.
void Line::written(const std::string& name, const host::Variant& value)
{
    send(m_dialect->written(name, value));
}

void Line::selected(int32_t screen)
{
    send(m_dialect->selected(screen));
}

void Line::reported(const ErrorReport& report)
{
    send(m_dialect->reported(report));
}

void Line::share(const Update& update)
{
    // The dialect may have no publication for an update; then nothing is sent.
    if (auto publication = m_dialect->shared(update))
        send(std::move(*publication));
}

LineStatus Line::status() const
{
    std::lock_guard lock(m_mutex);
    auto status = m_status;
    // The dialect adds its part to the copy, leaving m_status as it was.
    m_dialect->describe(status);
    return status;
}

}
