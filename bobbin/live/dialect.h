#pragma once

// What the panel's line speaks on the broker: the plain contract (contract.h) or Sparkplug
// B (sparkplug_host.h). A dialect names the topics, reads what comes into the line's
// updates and writes what the panel sends; the Line around it keeps the connection, the
// outbox and the hand-over to the UI thread, the same for both.
//
// The network thread calls will(), connected(), following() and read(), one at a time;
// the panel's threads call the writers and describe(), which must not race with them.

#include <bobbin/live/contract.h>
#include <bobbin/live/mqtt_client.h>
#include <bobbin/live/outbox.h>
#include <bobbin/live/sparkplug_host.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace live {

struct LineOptions;
struct LineStatus;

// What one message comes to: its readings in order (each an update or a refusal, which is
// counted), and what goes back at once on this connection only, outside the outbox.
struct Incoming {
    std::vector<Reading> readings;
    std::vector<Publication> replies;
};

class Dialect {
public:
    virtual ~Dialect() = default;

    virtual std::vector<std::string> subscriptions() const = 0;
    // The last will of the next try to connect.
    virtual LastWill will() = 0;
    virtual std::string probeTopic() const = 0;
    // The Maximum Packet Size the panel announces.
    virtual uint32_t maxPacket() const { return kMaxPacket; }
    // Said at once on a new connection, and once the broker has answered every
    // subscription (`whole` when it took them all).
    virtual std::vector<Publication> connected() = 0;
    virtual std::vector<Publication> following(bool whole) = 0;
    // Whether the outbox may send as soon as the connection stands; otherwise only once
    // following() has said its piece with every subscription taken.
    virtual bool sendsBeforeFollowing() const { return true; }
    // Said at a clean stop.
    virtual Publication goodbye() = 0;
    virtual Incoming read(std::string_view topic, std::string_view payload) = 0;
    // Messages were let go unread: what the dialect holds of the line is no longer current.
    virtual void missed() { }

    // A topic as refusals quote it.
    virtual std::string quoted(std::string_view topic) const = 0;
    virtual Publication written(const std::string& name, const host::Variant& value) const = 0;
    virtual Publication selected(int32_t screen) const = 0;
    virtual Publication reported(const ErrorReport& report) const = 0;
    // A change of the bench for every panel on the line, where the dialect carries one.
    virtual std::optional<Publication> shared(const Update& update) const = 0;
    // Adds what the dialect knows to the line's status.
    virtual void describe(LineStatus& status) const = 0;
};

std::unique_ptr<Dialect> plainDialect(const LineOptions& options);
// LineOptions::sparkplug must be set; the panel id is the host id.
std::unique_ptr<Dialect> sparkplugDialect(const LineOptions& options);

}
