/*
 * Speaks the plain contract for the line: a Contract names the topics and reads or writes the
 * payloads, and this code packs the results as a Publication or an Incoming. It keeps no state
 * beyond the contract and the panel id, so no call depends on an earlier one. The panel's status
 * is retained; what the screen sends is not.
 */
#include <bobbin/live/dialect.h>

#include <bobbin/live/line.h>

namespace live {

namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

// The plain contract: the panel's status under the prefix, online once connected, offline
// as its will and at a clean stop.
class PlainDialect final : public Dialect {
public:
    explicit PlainDialect(const LineOptions& options)
        : m_contract(options.prefix, options.alarmPairs)
        , m_panelId(options.panelId)
    {
    }

    std::vector<std::string> subscriptions() const override { return m_contract.subscriptions(); }
    // The broker publishes this only when the connection breaks; a clean disconnect discards it,
    // which is why goodbye() says the same on the same topic.
    LastWill will() override { return { m_contract.statusTopic(m_panelId), kOffline, true }; }
    std::string probeTopic() const override { return m_contract.prefix() + "/panel/" + m_panelId + "/probe"; }
    std::vector<Publication> connected() override
    {
        return { { m_contract.statusTopic(m_panelId), kOnline, true } };
    }
    // The status is already out from connected(), and this contract has nothing that waits for the
    // subscriptions, so a refused one changes nothing here.
    std::vector<Publication> following(bool) override { return {}; }
    Publication goodbye() override { return { m_contract.statusTopic(m_panelId), kOffline, true }; }

    Incoming read(std::string_view topic, std::string_view payload) override
    {
        return { { m_contract.read(topic, payload) }, {} };
    }

    std::string quoted(std::string_view topic) const override { return m_contract.quoted(topic); }

    Publication written(const std::string& name, const host::Variant& value) const override
    {
        return { m_contract.writeTopic(name), Contract::valuePayload(value), false };
    }

    Publication selected(int32_t screen) const override
    {
        return { m_contract.selectTopic(), Contract::selectPayload(screen), false };
    }

    Publication reported(const ErrorReport& report) const override
    {
        return { m_contract.reportTopic(), Contract::reportPayload(report), false };
    }

    std::optional<Publication> shared(const Update& update) const override
    {
        return Publication { m_contract.topicOf(update), Contract::payloadOf(update),
            Contract::retainedOf(update) };
    }

    void describe(LineStatus&) const override { }

private:
    Contract m_contract;
    std::string m_panelId;
};

}

std::unique_ptr<Dialect> plainDialect(const LineOptions& options)
{
    return std::make_unique<PlainDialect>(options);
}

}
