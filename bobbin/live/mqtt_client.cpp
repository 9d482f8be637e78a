#include <bobbin/live/mqtt_client.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace live {

namespace {

constexpr std::chrono::seconds kFirstPause { 1 };
constexpr std::chrono::seconds kLongestPause { 5 };
// How long one round of the network loop waits for traffic: the client's own checks and a
// stop run between rounds.
constexpr int kLoopMilliseconds = 100;
// Messages read at most in one round beyond its first, before the round's checks.
constexpr int kDrainedPerRound = 64;
// How long a try may go without the broker's answer. A TLS connection that was refused is
// not reported by libmosquitto at all: its loop goes on as if it were waiting.
constexpr std::chrono::seconds kAnswerTimeout { 5 };
// How long a try waits for the broker's host to take a TCP connection: the SYN and the
// kernel's first resend (after 1 s), through a link of some hundred milliseconds.
constexpr std::chrono::seconds kReachWindow { 3 };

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

// Linux delays the ACK of what it receives on a connection that also sends (its
// "interactive" mode); a broker whose socket keeps Nagle's algorithm then holds its next
// small packet back until that ACK comes, up to 40 ms. Asked again after every round, as
// the kernel falls back to delaying on its own.
void acknowledgeAtOnce(mosquitto* mosq)
{
    int socket = mosquitto_socket(mosq);
    if (socket < 0)
        return;
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Why no TCP connection to HOST:PORT stood within kReachWindow; empty when one did.
// libmosquitto's connect blocks on the kernel's SYN resends (1, 3, 7, 15, 31, 63 s): through
// a partition a try would hang for two minutes and see a network that healed meanwhile
// only at its next resend. This connection of the client's own is closed at once.
std::string unreachable(const BrokerAddress& broker, const std::function<bool()>& stopping)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    auto port = std::to_string(broker.port);
    if (int rc = ::getaddrinfo(broker.host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return ::gai_strerror(rc);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    auto deadline = std::chrono::steady_clock::now() + kReachWindow;
    std::string why = std::strerror(ETIMEDOUT);
    for (auto* address = found; address; address = address->ai_next) {
        int fd = ::socket(
            address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        // In rounds, so that a stop need not wait for the window to end.
        while (error == EINPROGRESS && !stopping() && std::chrono::steady_clock::now() < deadline) {
            pollfd waiting { fd, POLLOUT, 0 };
            if (::poll(&waiting, 1, kLoopMilliseconds) > 0) {
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
        ::close(fd);
        if (error == 0)
            return {};
        if (error != EINPROGRESS)
            why = std::strerror(error);
        if (std::chrono::steady_clock::now() >= deadline || stopping())
            break;
    }
    return why;
}

void check(int rc, const std::string& what)
{
    if (rc != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(what + ": " + mosquitto_strerror(rc));
}

// Why the broker's certificate was refused, in the operator's words and OpenSSL's; empty
// when it was not.
std::string certificateProblem(mosquitto* mosq, const std::string& host)
{
    // Null when the connection has no TLS session, as for a plain one; the handle must still
    // exist, so run() asks before it destroys it.
    auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq));
    if (!ssl)
        return {};
    long result = SSL_get_verify_result(ssl);
    if (result == X509_V_OK)
        return {};
    std::string said;
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        said = "the broker's certificate is not signed by an authority this panel trusts (--broker-ca)";
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        said = "the broker's certificate has expired";
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        said = "the broker's certificate is not valid yet";
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    // What OpenSSL's checks passed and libmosquitto's own check of the host name refused:
    // it sets no reason of its own.
    case X509_V_ERR_UNSPECIFIED:
        said = "the broker's certificate is not for the host " + host;
        break;
    case X509_V_ERR_CERT_REVOKED:
        said = "the broker's certificate is revoked";
        break;
    default:
        said = "the broker's certificate was refused";
        break;
    }
    return said + " (" + X509_verify_cert_error_string(result) + ")";
}

// Why the client itself will never send a publication; empty for a passing trouble.
std::string handRefusal(int rc)
{
    switch (rc) {
    case MOSQ_ERR_OVERSIZE_PACKET:
        return "larger than the broker takes (its Maximum Packet Size)";
    case MOSQ_ERR_PAYLOAD_SIZE:
        return "the payload is too large for MQTT";
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_MALFORMED_UTF8:
        return "not a valid topic name";
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
        return "the broker does not take QoS 1";
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
        return "the broker does not keep retained messages";
    // Only what would fail again on this connection gets a reason above. The caller takes an empty
    // answer as a sign to keep the publication and try later.
    default:
        return {};
    }
}

}

MqttClient::MqttClient(ClientOptions options, ClientHandlers handlers)
    : m_options(std::move(options))
    , m_handlers(std::move(handlers))
{
    initialiseLibrary();
    // The first try's handle: made here so that options that cannot serve fail at once.
    m_mosq = makeHandle();
}

MqttClient::~MqttClient()
{
    stop();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

mosquitto* MqttClient::makeHandle()
{
    // The third argument is what the static callbacks get back as self. A clean start drops any
    // session the broker holds under this client id, unless the options keep it.
    auto* mosq = mosquitto_new(m_options.clientId.c_str(), !m_options.keepSession, this);
    if (!mosq)
        throw std::runtime_error("cannot create an MQTT client");
    // A session kept with 3.1.1 outlasts the connection by itself; with MQTT 5 it would need a
    // Session Expiry Interval, which is not set here. The extras that only MQTT 5 has, maximum
    // packet size and no-local, are therefore left out whenever keepSession is on.
    mosquitto_int_option(
        mosq, MOSQ_OPT_PROTOCOL_VERSION, m_options.keepSession ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(mosq, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(mosq, &MqttClient::onDisconnect);
    mosquitto_message_v5_callback_set(mosq, &MqttClient::onMessage);
    mosquitto_publish_v5_callback_set(mosq, &MqttClient::onPublish);
    mosquitto_subscribe_v5_callback_set(mosq, &MqttClient::onSubscribe);
    mosquitto_log_callback_set(mosq, &MqttClient::onLog);
    try {
        // The library must be told that threads other than the one in its loop call it, as
        // publish() and stop() do.
        check(mosquitto_threaded_set(mosq, true), "threads");
        if (m_options.login)
            check(mosquitto_username_pw_set(
                      mosq, m_options.login->user.c_str(), m_options.login->password.c_str()),
                "login");
        // A CA file turns TLS on even where the address does not ask for it. The library takes
        // either a file or a directory here: without a file, the system's directory serves.
        if (m_options.broker.tls || m_options.caFile)
            check(mosquitto_tls_set(mosq, m_options.caFile ? m_options.caFile->c_str() : nullptr,
                      m_options.caFile ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr),
                "TLS");
        // Set before the handle connects, as the will travels in the CONNECT packet. nextWill,
        // when set, is asked for each handle, so every try can carry a different will.
        auto givenWill = m_options.nextWill ? std::optional(m_options.nextWill()) : m_options.will;
        if (givenWill) {
            auto const& will = *givenWill;
            check(mosquitto_will_set(mosq, will.topic.c_str(), static_cast<int>(will.payload.size()),
                      will.payload.data(), 1, will.retained),
                "last will");
        }
    } catch (...) {
        // The handle is not stored anywhere yet, so a failed step has to free it before the error
        // goes on: out of the constructor, or to run(), which pauses and tries again.
        mosquitto_destroy(mosq);
        throw;
    }
    return mosq;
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
    {
        // Ends the network loop's wait at once.
        std::lock_guard handle(m_handleMutex);
        if (m_mosq)
            mosquitto_disconnect(m_mosq);
    }
    m_thread.join();
    m_connected = false;
}

bool MqttClient::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void MqttClient::run()
{
    for (;;) {
        if (stopping())
            return;
        if (!m_mosq) {
            try {
                auto* fresh = makeHandle();
                std::lock_guard handle(m_handleMutex);
                m_mosq = fresh;
            } catch (const std::exception& error) {
                tell(std::string("cannot reach the broker: ") + error.what());
                if (!pause())
                    return;
                continue;
            }
        }
        m_told = false;
        m_refusal.reset();
        m_tlsProblem.clear();
        m_unreachable.clear();
        bool unanswered = false;
        int rc = connectAndServe(unanswered);
        if (stopping())
            return;

        // A loss is told by onDisconnect; a try that never reached the broker is told here.
        if (!m_told) {
            auto tls = tlsCause();
            std::string why = unanswered && tls.empty()
                ? "no answer within " + std::to_string(kAnswerTimeout.count()) + " s"
                : !tls.empty()           ? "TLS: " + tls
                : !m_unreachable.empty() ? m_unreachable
                                         : failure(rc);
            tell("cannot reach the broker: " + why);
        }
        m_connected = false;
        {
            std::lock_guard handle(m_handleMutex);
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
        }
        if (!pause())
            return;
    }
}

int MqttClient::connectAndServe(bool& unanswered)
{
    mosquitto_property* properties = nullptr;
    if (m_options.maxPacket && !m_options.keepSession)
        mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, *m_options.maxPacket);
    m_unreachable = unreachable(m_options.broker, [this] { return stopping(); });
    if (!m_unreachable.empty()) {
        mosquitto_property_free_all(&properties);
        return MOSQ_ERR_NO_CONN;
    }
    // The connect itself blocks until the TCP connection stands or fails, which the check
    // above makes quick; the MQTT handshake runs in the loop below. (libmosquitto takes
    // CONNECT properties only here.)
    int rc = m_options.keepSession
        ? mosquitto_connect(m_mosq, m_options.broker.host.c_str(), m_options.broker.port, kKeepAliveSeconds)
        : mosquitto_connect_bind_v5(m_mosq, m_options.broker.host.c_str(), m_options.broker.port,
            kKeepAliveSeconds, nullptr, properties);
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS)
        return rc;
    m_answered = false;
    auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    while ((rc = mosquitto_loop(m_mosq, kLoopMilliseconds, 1)) == MOSQ_ERR_SUCCESS) {
        drain();
        acknowledgeAtOnce(m_mosq);
        if (stopping())
            return rc;
        if (m_connected && m_resubscribe.exchange(false)) {
            subscribeAll(m_mosq);
            if (m_subscribing.empty() && m_handlers.subscribed)
                m_handlers.subscribed(m_subscriptionRefusals);
        }
        if (!m_answered && std::chrono::steady_clock::now() > deadline)
            break;
        if (m_connected && !answering()) {
            // Told here, as the library would only see the end by the keep-alive.
            m_connected = false;
            tell("connection lost: the broker did not answer for " + std::to_string(kAnswerWindow.count())
                + " ms");
            mosquitto_disconnect(m_mosq);
            return rc;
        }
    }
    // A try the broker never answered (the keep-alive ends it as an unknown error) leaves
    // the library waiting; the next try needs it to give up first.
    unanswered = !m_answered && (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_UNKNOWN);
    if (unanswered)
        mosquitto_disconnect(m_mosq);
    return rc;
}

void MqttClient::drain()
{
    // A round reads one packet after a select(); in a burst the socket holds more, read
    // here without a select() each. An error is left for the next round, which tells it.
    for (int read = 0; read < kDrainedPerRound && m_heard; ++read) {
        m_heard = false;
        if (mosquitto_loop_read(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    m_heard = false;
}

bool MqttClient::answering()
{
    auto now = std::chrono::steady_clock::now();
    bool probe = false;
    {
        std::lock_guard lock(m_answerMutex);
        if (!m_waiting.empty() || !m_subscribing.empty())
            return now - m_lastAnswer <= kAnswerWindow;
        // A message from the broker shows it alive as well as an answer would; a probe
        // then would only put its acknowledgement between the messages.
        probe = !m_options.probeTopic.empty() && now - m_lastSent >= kProbeSpacing
            && now - m_lastHeard >= kProbeSpacing;
    }
    if (probe) {
        int id = 0;
        std::lock_guard lock(m_answerMutex);
        if (mosquitto_publish(m_mosq, &id, m_options.probeTopic.c_str(), 0, nullptr, 1, false)
            == MOSQ_ERR_SUCCESS) {
            m_probe = id;
            m_waiting.insert(id);
            m_lastAnswer = m_lastSent = now;
        }
    }
    return true;
}

std::string MqttClient::tlsCause()
{
    if (!m_options.broker.tls && !m_options.caFile)
        return {};
    auto certificate = certificateProblem(m_mosq, m_options.broker.host);
    return certificate.empty() ? m_tlsProblem : certificate;
}

bool MqttClient::pause()
{
    std::unique_lock lock(m_mutex);
    // Returns early with true when stop() sets the flag, so false from pause() tells run() to
    // leave. The pause doubles after each wait: from 1 s it goes to 2, 4 and then stays at 5, as 8
    // is over the limit.
    auto waited = m_wake.wait_for(lock, m_pause, [this] { return m_stopping; });
    m_pause = std::min(m_pause * 2, kLongestPause);
    return !waited;
}

void MqttClient::tell(const std::string& why)
{
    // The first reason of a try wins, and a refusal by the broker, once noted in onConnect,
    // replaces the vaguer words of the disconnect that follows it.
    if (m_told)
        return;
    m_told = true;
    if (m_handlers.lost)
        m_handlers.lost(m_refusal ? *m_refusal : why);
}

Handed MqttClient::publish(const std::string& topic, std::string_view payload, bool retained, int qos)
{
    std::lock_guard handle(m_handleMutex);
    // Not connected gives an empty answer, without id or refusal, which the caller reads as a
    // passing trouble: the publication can wait.
    if (!m_connected || !m_mosq)
        return {};
    int id = 0;
    // Under the answer lock, so that the broker's answer cannot come before the id waits.
    std::lock_guard lock(m_answerMutex);
    int rc = mosquitto_publish(
        m_mosq, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retained);
    if (rc != MOSQ_ERR_SUCCESS)
        return { false, std::nullopt, handRefusal(rc) };
    auto now = std::chrono::steady_clock::now();
    if (qos > 0) {
        // The clock starts with the first id that waits. Without this, a publication after a long
        // quiet spell would be judged by an old answer, and answering() could end a good
        // connection at its next check.
        if (m_waiting.empty())
            m_lastAnswer = now;
        m_waiting.insert(id);
    }
    m_lastSent = now;
    return { true, qos > 0 ? std::optional<int>(id) : std::nullopt, {} };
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
    {
        std::lock_guard lock(client.m_answerMutex);
        client.m_waiting.clear();
        client.m_probe.reset();
        client.m_lastAnswer = client.m_lastSent = std::chrono::steady_clock::now();
    }
    client.m_resubscribe = false;
    client.subscribeAll(mosq);
    client.m_connected = true;
    if (client.m_handlers.connected)
        client.m_handlers.connected();
    if (client.m_subscribing.empty() && client.m_handlers.subscribed)
        client.m_handlers.subscribed(client.m_subscriptionRefusals);
}

void MqttClient::subscribeAll(mosquitto* mosq)
{
    m_subscribing.clear();
    m_subscriptionRefusals.clear();
    {
        std::lock_guard lock(m_answerMutex);
        m_lastAnswer = std::chrono::steady_clock::now();
    }
    int options = m_options.noLocal && !m_options.keepSession ? MQTT_SUB_OPT_NO_LOCAL : 0;
    for (auto const& topic : m_options.subscriptions) {
        int id = 0;
        if (mosquitto_subscribe_v5(mosq, &id, topic.c_str(), 1, options, nullptr) == MOSQ_ERR_SUCCESS)
            m_subscribing.emplace_back(id, topic);
        else
            m_subscriptionRefusals.push_back(topic + ": not a valid subscription");
    }
}

void MqttClient::resubscribe()
{
    m_resubscribe = true;
}

void MqttClient::onDisconnect(mosquitto*, void* self, int reason, const mosquitto_property*)
{
    auto& client = *static_cast<MqttClient*>(self);
    // Read and cleared in one step: the old value tells a lost connection from a try that failed,
    // and only the latter is asked for a TLS cause.
    bool wasConnected = client.m_connected.exchange(false);
    auto tls = wasConnected ? std::string() : client.tlsCause();
    if (reason == 0)
        client.tell("disconnected");
    else if (!tls.empty())
        client.tell("cannot reach the broker: TLS: " + tls);
    else
        client.tell(
            std::string(wasConnected ? "connection lost: " : "cannot reach the broker: ") + failure(reason));
}

void MqttClient::onMessage(
    mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property*)
{
    auto& client = *static_cast<MqttClient*>(self);
    client.m_lastHeard = std::chrono::steady_clock::now();
    client.m_heard = true;
    if (client.m_handlers.message)
        client.m_handlers.message(std::string_view(message->topic),
            std::string_view(
                static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)));
}

void MqttClient::onPublish(mosquitto*, void* self, int id, int reason, const mosquitto_property*)
{
    auto& client = *static_cast<MqttClient*>(self);
    bool probe = false;
    {
        std::lock_guard lock(client.m_answerMutex);
        client.m_waiting.erase(id);
        client.m_lastAnswer = std::chrono::steady_clock::now();
        probe = client.m_probe == id;
        if (probe)
            client.m_probe.reset();
    }
    if (probe || !client.m_handlers.published)
        return;
    // 16 (no matching subscribers) is a success with a remark.
    bool refused = reason >= 0x80;
    // MQTT 5 reason codes from 128 up are failures: 135, not authorized, passes its text on, while
    // 0 and 16 give an empty string.
    client.m_handlers.published(id, refused ? mosquitto_reason_string(reason) : std::string());
}

void MqttClient::onSubscribe(
    mosquitto*, void* self, int id, int count, const int* granted, const mosquitto_property*)
{
    auto& client = *static_cast<MqttClient*>(self);
    {
        std::lock_guard lock(client.m_answerMutex);
        client.m_lastAnswer = std::chrono::steady_clock::now();
    }
    auto found = std::find_if(client.m_subscribing.begin(), client.m_subscribing.end(),
        [id](auto const& waiting) { return waiting.first == id; });
    if (found == client.m_subscribing.end())
        return;
    for (int i = 0; i < count; ++i) {
        if (granted[i] >= 0x80)
            client.m_subscriptionRefusals.push_back(
                found->second + ": " + mosquitto_reason_string(granted[i]));
    }
    client.m_subscribing.erase(found);
    if (client.m_subscribing.empty() && client.m_handlers.subscribed)
        client.m_handlers.subscribed(client.m_subscriptionRefusals);
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text)
{
    // libmosquitto says why a TLS handshake failed only here ("OpenSSL Error[0]: …").
    if (level != MOSQ_LOG_ERR || !text)
        return;
    std::string_view said(text);
    constexpr std::string_view kOpenSsl = "OpenSSL Error";
    if (!said.starts_with(kOpenSsl))
        return;
    auto& client = *static_cast<MqttClient*>(self);
    // Only the first error of a try is kept. In "OpenSSL Error[0]: text" the colon is at 16, so
    // the cause starts at 18.
    if (client.m_tlsProblem.empty()) {
        auto colon = said.find(": ");
        client.m_tlsProblem = std::string(colon == std::string_view::npos ? said : said.substr(colon + 2));
    }
}

}
