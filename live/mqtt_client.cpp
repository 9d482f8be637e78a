#include "live/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <mutex>
#include <stdexcept>

namespace live {

namespace {

// The shortest keep-alive libmosquitto allows: a broker that vanishes without closing the
// connection is noticed after one to two of these.
constexpr int kKeepAliveSeconds = 5;
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLongestRetrySeconds = 5;

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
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
        check(mosquitto_reconnect_delay_set(m_mosq, kFirstRetrySeconds, kLongestRetrySeconds, true),
            "reconnect delay");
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
    if (m_started)
        return;
    m_started = true;
    // A broker that is not there yet is no error: the network thread keeps trying.
    mosquitto_connect_async(m_mosq, m_options.broker.host.c_str(), m_options.broker.port, kKeepAliveSeconds);
    check(mosquitto_loop_start(m_mosq), "network thread");
}

void MqttClient::stop()
{
    if (!m_started)
        return;
    m_started = false;
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    m_connected = false;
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
    if (reason != 0) {
        // The broker refused: the disconnect that follows reports it, and the thread tries
        // again later, as the login may be fixed on the broker meanwhile.
        client.m_refusal
            = std::string("the broker refused the connection: ") + mosquitto_reason_string(reason);
        return;
    }
    client.m_refusal.reset();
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
    client.m_connected = false;
    std::string why = client.m_refusal ? *client.m_refusal
        : reason == 0                  ? std::string("disconnected")
                                       : std::string("connection lost: ") + mosquitto_strerror(reason);
    if (client.m_handlers.lost)
        client.m_handlers.lost(why);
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
