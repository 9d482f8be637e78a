#include "live/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace live {

namespace {

// The shortest keep-alive libmosquitto allows: a broker that vanishes without closing the
// connection is noticed after one to two of these.
constexpr int kKeepAliveSeconds = 5;
constexpr std::chrono::seconds kFirstPause { 1 };
constexpr std::chrono::seconds kLongestPause { 5 };
// How long one round of the network loop waits for traffic; a stop wakes it at once.
constexpr int kLoopMilliseconds = 1000;
// How long a try may go without the broker's answer. A TLS connection that was refused is
// not reported by libmosquitto at all: its loop goes on as if it were waiting.
constexpr std::chrono::seconds kAnswerTimeout { 5 };

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

// What a failed try says; the library's own word on a TLS connection that was refused is
// "Unknown error", and errno says why.
std::string failure(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    if (rc == MOSQ_ERR_UNKNOWN && errno != 0)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}

void check(int rc, const std::string& what)
{
    if (rc != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(what + ": " + mosquitto_strerror(rc));
}

}

MqttClient::MqttClient(ClientOptions options, ClientHandlers handlers)
    : m_options(std::move(options))
    , m_handlers(std::move(handlers))
{
    initialiseLibrary();
    m_mosq = mosquitto_new(m_options.clientId.c_str(), !m_options.keepSession, this);
    if (!m_mosq)
        throw std::runtime_error("cannot create an MQTT client");
    mosquitto_int_option(
        m_mosq, MOSQ_OPT_PROTOCOL_VERSION, m_options.keepSession ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5);
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosq, &MqttClient::onMessage);
    try {
        check(mosquitto_threaded_set(m_mosq, true), "threads");
        if (m_options.login)
            check(mosquitto_username_pw_set(
                      m_mosq, m_options.login->user.c_str(), m_options.login->password.c_str()),
                "login");
        if (m_options.broker.tls || m_options.caFile)
            check(mosquitto_tls_set(m_mosq, m_options.caFile ? m_options.caFile->c_str() : nullptr,
                      m_options.caFile ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr),
                "TLS");
        if (m_options.will) {
            auto const& will = *m_options.will;
            check(mosquitto_will_set(m_mosq, will.topic.c_str(), static_cast<int>(will.payload.size()),
                      will.payload.data(), 1, will.retained),
                "last will");
        }
    } catch (...) {
        mosquitto_destroy(m_mosq);
        throw;
    }
}

MqttClient::~MqttClient()
{
    stop();
    mosquitto_destroy(m_mosq);
}

void MqttClient::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

void MqttClient::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || !m_thread.joinable())
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    // Ends the network loop's wait at once.
    mosquitto_disconnect(m_mosq);
    m_thread.join();
    m_connected = false;
}

void MqttClient::run()
{
    bool first = true;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        int rc = first ? mosquitto_connect_async(
                     m_mosq, m_options.broker.host.c_str(), m_options.broker.port, kKeepAliveSeconds)
                       : mosquitto_reconnect_async(m_mosq);
        m_told = false;
        m_refusal.reset();
        bool unanswered = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            first = false;
            m_answered = false;
            auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
            while ((rc = mosquitto_loop(m_mosq, kLoopMilliseconds, 1)) == MOSQ_ERR_SUCCESS) {
                if (!m_answered && std::chrono::steady_clock::now() > deadline)
                    break;
            }
            // A try the broker never answered (the keep-alive ends it as an unknown error)
            // leaves the library waiting; the next try needs it to give up first.
            unanswered = !m_answered && (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_UNKNOWN);
            if (unanswered)
                mosquitto_disconnect(m_mosq);
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        // A loss is told by onDisconnect; a try that never reached the broker is told here.
        if (!m_told)
            tell(std::string("cannot reach the broker: ")
                + (unanswered ? "no answer within " + std::to_string(kAnswerTimeout.count()) + " s"
                              : failure(rc)));
        m_connected = false;
        if (!pause())
            return;
    }
}

bool MqttClient::pause()
{
    std::unique_lock lock(m_mutex);
    auto waited = m_wake.wait_for(lock, m_pause, [this] { return m_stopping; });
    m_pause = std::min(m_pause * 2, kLongestPause);
    return !waited;
}

void MqttClient::tell(const std::string& why)
{
    m_told = true;
    if (m_handlers.lost)
        m_handlers.lost(m_refusal ? *m_refusal : why);
}

bool MqttClient::publish(const std::string& topic, std::string_view payload, bool retained, int qos)
{
    if (!m_connected)
        return false;
    return mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
               qos, retained)
        == MOSQ_ERR_SUCCESS;
}

void MqttClient::onConnect(mosquitto* mosq, void* self, int reason, int, const mosquitto_property*)
{
    auto& client = *static_cast<MqttClient*>(self);
    client.m_answered = true;
    if (reason != 0) {
        // The broker refused: the disconnect that follows reports it, and the thread tries
        // again later, as the login may be fixed on the broker meanwhile.
        client.m_refusal
            = std::string("the broker refused the connection: ") + mosquitto_reason_string(reason);
        return;
    }
    client.m_refusal.reset();
    {
        std::lock_guard lock(client.m_mutex);
        client.m_pause = kFirstPause;
    }
    int options = client.m_options.noLocal && !client.m_options.keepSession ? MQTT_SUB_OPT_NO_LOCAL : 0;
    for (auto const& topic : client.m_options.subscriptions)
        mosquitto_subscribe_v5(mosq, nullptr, topic.c_str(), 1, options, nullptr);
    client.m_connected = true;
    if (client.m_handlers.connected)
        client.m_handlers.connected();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int reason, const mosquitto_property*)
{
    auto& client = *static_cast<MqttClient*>(self);
    bool wasConnected = client.m_connected.exchange(false);
    if (reason == 0)
        client.tell("disconnected");
    else
        client.tell(
            std::string(wasConnected ? "connection lost: " : "cannot reach the broker: ") + failure(reason));
}

void MqttClient::onMessage(
    mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property*)
{
    auto& client = *static_cast<MqttClient*>(self);
    if (client.m_handlers.message)
        client.m_handlers.message(std::string_view(message->topic),
            std::string_view(
                static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)));
}

}
