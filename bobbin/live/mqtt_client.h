#pragma once

// One connection to an MQTT broker on libmosquitto, kept up by a network thread of its own:
// it connects in the background and, when a try fails or the connection is lost, tries
// again after a growing pause (1, 2, 4, then 5 s at the most). A try whose broker takes no
// TCP connection within 3 s ends there, so that a healed partition is seen at the next try
// rather than at the kernel's next SYN resend. The handlers run on that thread, one at a
// time. Publications and subscriptions are QoS 1 (MQTT 5), and the broker's answers to
// them are read: a refused subscription or publication is told with the broker's reason.
//
// Each try gets a fresh libmosquitto handle: one that lived through a loss would send what
// it still held from before, after what its owner sends anew, and the order would be lost.
// What must survive a loss is the owner's to keep (see Outbox).
//
// The thread is this class's rather than libmosquitto's own (mosquitto_loop_start): that
// one gives up for good when the broker is not there at the first try.

#include <bobbin/live/broker_address.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// What the client keeps when the broker does not answer: the keep-alive is libmosquitto's
// shortest, and the client's own check ends a connection on which something waited this
// long for the broker's answer. When nothing is waiting it sends a probe that needs one.
inline constexpr int kKeepAliveSeconds = 5;
inline constexpr std::chrono::milliseconds kAnswerWindow { 2000 };
inline constexpr std::chrono::milliseconds kProbeSpacing { 500 };

struct ClientOptions {
    BrokerAddress broker;
    // Unique on the broker: a second client with the same id takes the first one's place.
    std::string clientId;
    // The certificate authorities for mqtts://; without one, the system's.
    std::optional<std::string> caFile;
    std::optional<Login> login;
    std::optional<LastWill> will;
    // Asked for the will afresh at each try, in place of `will`: one that names the try
    // (a Sparkplug bdSeq or STATE timestamp).
    std::function<LastWill()> nextWill;
    // Subscribed at every connection, in this order (the broker hands over the retained
    // messages of each in turn).
    std::vector<std::string> subscriptions;
    // Messages this client published itself are not sent back to it.
    bool noLocal { true };
    // The broker keeps the session and queues what the subscriptions take while this client
    // is away. Such a client speaks MQTT 3.1.1, where that needs no session expiry, and so
    // gets its own messages back.
    bool keepSession { false };
    // Announced as MQTT 5's Maximum Packet Size: the broker drops a larger message for
    // this client instead of sending it.
    std::optional<uint32_t> maxPacket;
    // An empty message published there, QoS 1, when the connection has been quiet for
    // kProbeSpacing, so that a broker that stopped answering is noticed within
    // kAnswerWindow and not only by the keep-alive. Nothing when empty.
    std::string probeTopic;
};

struct ClientHandlers {
    std::function<void()> connected;
    // Why the connection ended or could not be made; a refused login says so.
    std::function<void(const std::string& why)> lost;
    std::function<void(std::string_view topic, std::string_view payload)> message;
    // The broker's answer to the publication `id`: `refusal` is empty when it took it.
    std::function<void(int id, const std::string& refusal)> published;
    // After each connection, once the broker answered every subscription: those it
    // refused, each as "TOPIC: reason".
    std::function<void(const std::vector<std::string>& refusals)> subscribed;
};

// What became of a publication handed to the client.
struct Handed {
    bool taken { false };
    // Its id, which `published` names; nothing when it did not go out.
    std::optional<int> id;
    // Why it can never go out on this connection (too large for the broker, not a valid
    // topic); empty when it went out or the client is not connected.
    std::string refusal;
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

    // Subscribes again to everything, on the current connection, so that the broker hands
    // over its retained messages again; `subscribed` tells when it has answered.
    void resubscribe();

    // Hands the message to the library. QoS 1 unless told; a QoS 0 message has no id.
    Handed publish(const std::string& topic, std::string_view payload, bool retained, int qos = 1);

private:
    // A handle with the options set; throws std::runtime_error when they do not take.
    mosquitto* makeHandle();
    void run();
    // One try, from connecting to the end of the connection; the return code of the loop.
    int connectAndServe(bool& unanswered);
    // Reads what else the socket holds after a round that brought a message.
    void drain();
    // The client's own check of the broker's answers, between rounds of the loop.
    bool answering();
    // Asks for every subscription of the options; on the network thread.
    void subscribeAll(mosquitto* mosq);
    // Waits the pause before the next try; false when stopped meanwhile.
    bool pause();
    void tell(const std::string& why);
    // Why a TLS handshake of this try failed, as precisely as OpenSSL says; empty when none.
    std::string tlsCause();
    bool stopping();

    static void onConnect(mosquitto*, void* self, int reason, int flags, const ::mqtt5__property*);
    static void onDisconnect(mosquitto*, void* self, int reason, const ::mqtt5__property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message, const ::mqtt5__property*);
    static void onPublish(mosquitto*, void* self, int id, int reason, const ::mqtt5__property*);
    static void onSubscribe(
        mosquitto*, void* self, int id, int count, const int* granted, const ::mqtt5__property*);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    ClientOptions m_options;
    ClientHandlers m_handlers;
    // The current try's handle; replaced by the network thread between tries, under
    // m_handleMutex, which publish() holds too.
    mosquitto* m_mosq { nullptr };
    std::mutex m_handleMutex;
    std::atomic<bool> m_connected { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping { false };
    std::chrono::seconds m_pause { 1 };
    // On the network thread only: whether the current try's end was told already, and
    // whether the broker answered it.
    bool m_told { false };
    bool m_answered { false };
    // Set when a login was refused, so that the loss that follows says why.
    std::optional<std::string> m_refusal;
    // The library's last word on a TLS failure, which its return codes do not give.
    std::string m_tlsProblem;
    // Why this try's host took no TCP connection; empty when it did.
    std::string m_unreachable;
    // Subscriptions of this connection not yet answered, by id, and the refusals so far.
    std::vector<std::pair<int, std::string>> m_subscribing;
    std::vector<std::string> m_subscriptionRefusals;
    // On the network thread only: when the broker last delivered a message. While messages
    // come, the broker is heard and needs no probe.
    std::chrono::steady_clock::time_point m_lastHeard {};
    // Whether a message came since the network thread last looked.
    bool m_heard { false };
    std::atomic<bool> m_resubscribe { false };

    // Under m_answerMutex: what waits for the broker's answer, and when the broker last
    // answered or something began to wait; when anything was last sent.
    std::mutex m_answerMutex;
    std::set<int> m_waiting;
    std::chrono::steady_clock::time_point m_lastAnswer {};
    std::chrono::steady_clock::time_point m_lastSent {};
    std::optional<int> m_probe;
};

}
