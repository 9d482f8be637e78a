#include <bobbin/live/dialect.h>

#include <bobbin/live/line.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

namespace live {

namespace {

// A STATE payload larger than this is no word of a host.
constexpr std::size_t kMaxStatePayload = 1024;

// Whether a payload on the host's own STATE topic says it is offline.
bool saysOffline(std::string_view payload)
{
    if (payload.size() > kMaxStatePayload)
        return false;
    auto state = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
    auto online = state.is_object() ? state.find("online") : state.end();
    return state.is_object() && online != state.end() && online->is_boolean() && !online->get<bool>();
}

// A node that says nothing to a rebirth request is asked again only after this long, and
// only while what it sends shows it still needs one.
constexpr std::chrono::milliseconds kRebirthSpacing { 1000 };

uint64_t millisecondsNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// The panel as a Sparkplug B host application: its STATE, retained, offline as the will
// of each try and online once every subscription is taken, with the try's timestamp,
// before any other publication of the connection; again whenever an offline for its host
// id arrives (a will of an older session, say), since an edge node that waits for its
// primary host sends nothing while the broker holds that. The STATE online keeps the
// will's timestamp: a node takes the newer of two STATE messages, so a later one would
// leave the will unheard. The node is asked for a rebirth once online, so that a quiet
// node tells its state at once.
class SparkplugDialect final : public Dialect {
public:
    explicit SparkplugDialect(const LineOptions& options)
        : m_host(*options.sparkplug, options.panelId, options.alarmPairs)
        , m_probeTopic(options.prefix + "/panel/" + options.panelId + "/probe")
    {
    }

    std::vector<std::string> subscriptions() const override
    {
        auto topics = m_host.subscriptions();
        topics.push_back(m_host.stateTopic());
        return topics;
    }

    LastWill will() override
    {
        std::lock_guard lock(m_mutex);
        m_stateTime = millisecondsNow();
        return { m_host.stateTopic(), sparkplug::Host::statePayload(false, m_stateTime), true };
    }

    uint32_t maxPacket() const override { return sparkplug::kMaxPacket; }

    // Outside spBv1.0/, where a Sparkplug peer would take it for one of the namespace's.
    std::string probeTopic() const override { return m_probeTopic; }

    std::vector<Publication> connected() override
    {
        std::lock_guard lock(m_mutex);
        m_host.connectionStarted();
        m_rebirthAsked.reset();
        m_online = false;
        return {};
    }

    std::vector<Publication> following(bool whole) override
    {
        if (!whole)
            return {};
        std::lock_guard lock(m_mutex);
        m_rebirthAsked = std::chrono::steady_clock::now();
        m_online = true;
        return { online(), rebirth() };
    }

    bool sendsBeforeFollowing() const override { return false; }

    Publication goodbye() override
    {
        std::lock_guard lock(m_mutex);
        return { m_host.stateTopic(), sparkplug::Host::statePayload(false, m_stateTime), true };
    }

    Incoming read(std::string_view topic, std::string_view payload) override
    {
        std::lock_guard lock(m_mutex);
        Incoming incoming;
        if (topic == m_host.stateTopic()) {
            if (m_online && saysOffline(payload))
                incoming.replies.push_back(online());
            return incoming;
        }
        auto heard = m_host.read(topic, payload);
        incoming.readings.reserve(heard.refusals.size() + heard.updates.size());
        for (auto& refusal : heard.refusals)
            incoming.readings.push_back({ std::nullopt, std::move(refusal) });
        for (auto& update : heard.updates)
            incoming.readings.push_back({ std::move(update), std::nullopt });
        if (m_host.status().born)
            m_rebirthAsked.reset();
        auto now = std::chrono::steady_clock::now();
        if (heard.askRebirth && (!m_rebirthAsked || now - *m_rebirthAsked >= kRebirthSpacing)) {
            m_rebirthAsked = now;
            incoming.replies.push_back(rebirth());
        }
        return incoming;
    }

    void missed() override
    {
        std::lock_guard lock(m_mutex);
        m_host.missed();
    }

    std::string quoted(std::string_view topic) const override { return m_host.quoted(topic); }

    Publication written(const std::string& name, const host::Variant& value) const override
    {
        return { m_host.commandTopic(), sparkplug::Host::writePayload(name, value, millisecondsNow()),
            false };
    }

    Publication selected(int32_t screen) const override
    {
        return { m_host.commandTopic(), sparkplug::Host::selectPayload(screen, millisecondsNow()), false };
    }

    Publication reported(const ErrorReport& report) const override
    {
        return { m_host.commandTopic(), sparkplug::Host::reportPayload(report, millisecondsNow()), false };
    }

    // The node's data is the node's own: a host application publishes none of it.
    std::optional<Publication> shared(const Update&) const override { return std::nullopt; }

    void describe(LineStatus& status) const override
    {
        std::lock_guard lock(m_mutex);
        status.contract = "sparkplug";
        status.target = m_host.target();
        status.node = m_host.status();
        status.node.rebirthsAsked = m_rebirths;
    }

private:
    Publication online() const
    {
        return { m_host.stateTopic(), sparkplug::Host::statePayload(true, m_stateTime), true };
    }

    // Called under the lock.
    Publication rebirth()
    {
        ++m_rebirths;
        return { m_host.nodeCommandTopic(), sparkplug::Host::rebirthPayload(millisecondsNow()), false };
    }

    mutable std::mutex m_mutex;
    sparkplug::Host m_host;
    std::string m_probeTopic;
    uint64_t m_stateTime { 0 };
    // Whether this connection's STATE online is out.
    bool m_online { false };
    std::optional<std::chrono::steady_clock::time_point> m_rebirthAsked;
    uint64_t m_rebirths { 0 };
};

}

std::unique_ptr<Dialect> sparkplugDialect(const LineOptions& options)
{
    return std::make_unique<SparkplugDialect>(options);
}

}
