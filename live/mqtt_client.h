#pragma once

// One connection to an MQTT broker on libmosquitto, kept up by a network thread of its own:
// it connects in the background and, when a try fails or the connection is lost, tries
// again after a growing pause (1, 2, 4, then 5 s at the most). The handlers run on that
// thread, one at a time. Publications and subscriptions are QoS 1 (MQTT 5).
//
// The thread is this class's rather than libmosquitto's own (mosquitto_loop_start): that
// one gives up for good when the broker is not there at the first try.

#include "live/broker_address.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace live {

struct Login {
    std::string user;
    std::string password;
};

// A message the broker sends out for this client when the connection ends without a
// proper goodbye.
struct LastWill {
    std::string topic;
    std::string payload;
    bool retained { true };
};

struct ClientOptions {
    BrokerAddress broker;
    // Unique on the broker: a second client with the same id takes the first one's place.
    std::string clientId;
    // The certificate authorities for mqtts://; without one, the system's.
    std::optional<std::string> caFile;
    std::optional<Login> login;
    std::optional<LastWill> will;
    // Subscribed at every connection, before `connected` runs.
    std::vector<std::string> subscriptions;
    // Messages this client published itself are not sent back to it.
    bool noLocal { true };
    // The broker keeps the session and queues what the subscriptions take while this client
    // is away. Such a client speaks MQTT 3.1.1, where that needs no session expiry, and so
    // gets its own messages back.
    bool keepSession { false };
};

struct ClientHandlers {
    std::function<void()> connected;
    // Why the connection ended or could not be made; a refused login says so.
    std::function<void(const std::string& why)> lost;
    std::function<void(std::string_view topic, std::string_view payload)> message;
};

class MqttClient {
public:
    // Throws std::runtime_error when the options cannot be used (a CA file that cannot be
    // read, say).
    MqttClient(ClientOptions options, ClientHandlers handlers);
    ~MqttClient();

    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    void start();
    // Says goodbye (the last will is not sent) and stops the network thread.
    void stop();

    bool connected() const { return m_connected; }

    // Hands the message to the library; false when it cannot take it (not connected, or a
    // topic that is no valid topic name). QoS 1 unless told.
    bool publish(const std::string& topic, std::string_view payload, bool retained, int qos = 1);

private:
    void run();
    // Waits the pause before the next try; false when stopped meanwhile.
    bool pause();
    void tell(const std::string& why);

    static void onConnect(mosquitto*, void* self, int reason, int flags, const ::mqtt5__property*);
    static void onDisconnect(mosquitto*, void* self, int reason, const ::mqtt5__property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message, const ::mqtt5__property*);

    ClientOptions m_options;
    ClientHandlers m_handlers;
    mosquitto* m_mosq { nullptr };
    std::atomic<bool> m_connected { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping { false };
    std::chrono::seconds m_pause { 1 };
    // Whether the current try's end was told already, and whether the broker answered it;
    // on the network thread only.
    bool m_told { false };
    bool m_answered { false };
    // Set when a login was refused, so that the loss that follows says why.
    std::optional<std::string> m_refusal;
};

}
