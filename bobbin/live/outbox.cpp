/*
 * Holds waiting publications in a deque and mirrors each arrival and departure as a record
 * appended to the journal. Opening a journal locks it, replays its records into the deque and
 * rewrites it with only what still waits. The first m_out entries are out on the current
 * connection and the rest are not, so whatever erases an entry must keep that count in step.
 * Without a journal m_fd stays -1 and the same queue works in memory alone. No mutex is taken
 * here, so callers on several threads must serialise their calls.
 */
#include <bobbin/live/outbox.h>

#include <bobbin/host/file_io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace live {

namespace {

// A record: "P SERIAL RETAINED TOPIC_BYTES PAYLOAD_BYTES\n", the topic, the payload and
// "\n" for a publication; "R SERIAL\n" for one that left. A record cut short by a kill
// ends the journal.
std::string publicationRecord(const Outbox::Entry& entry)
{
    auto const& publication = entry.publication;
    return "P " + std::to_string(entry.serial) + " " + (publication.retained ? "1" : "0") + " "
        + std::to_string(publication.topic.size()) + " " + std::to_string(publication.payload.size()) + "\n"
        + publication.topic + publication.payload + "\n";
}

std::string removalRecord(uint64_t serial)
{
    return "R " + std::to_string(serial) + "\n";
}

void writeAll(int fd, const std::string& data)
{
    if (!host::writeAll(fd, data))
        throw std::runtime_error(std::string("cannot write the outbox's journal: ") + std::strerror(errno));
}

}

Outbox::Outbox(const std::filesystem::path& journal)
    : m_journal(journal)
{
    // A failure here is left to show in the open() below, whose error is the one reported.
    std::error_code ignored;
    std::filesystem::create_directories(journal.parent_path(), ignored);
    m_fd = ::open(journal.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw std::runtime_error("cannot open " + journal.string() + ": " + std::strerror(errno));
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        throw std::runtime_error(journal.string() + " is in use by another panel with the same panel id");
    }
    load();
    // Also cuts off a broken tail: records appended after one would be lost to the next load(),
    // which stops there.
    compact();
}

Outbox::~Outbox()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Outbox::load()
{
    auto text = host::readWholeFile(*m_journal).value_or(std::string());
    // By serial, so that a removal finds its publication at once.
    std::map<uint64_t, Entry> kept;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        std::istringstream head(text.substr(at, end - at));
        char kind = 0;
        uint64_t serial = 0;
        head >> kind >> serial;
        if (!head)
            break;
        at = end + 1;
        if (kind == 'R') {
            kept.erase(serial);
        } else if (kind == 'P') {
            int retained = 0;
            std::size_t topicBytes = 0;
            std::size_t payloadBytes = 0;
            head >> retained >> topicBytes >> payloadBytes;
            // The lengths, not line ends, bound the topic and payload, so either may contain a
            // newline. For "P 7 1 3 2" the 3 + 2 bytes and the closing newline must follow, 6 in
            // all.
            if (!head || text.size() - at < topicBytes + payloadBytes + 1)
                break;
            Entry entry { serial,
                { text.substr(at, topicBytes), text.substr(at + topicBytes, payloadBytes), retained == 1 },
                std::nullopt };
            at += topicBytes + payloadBytes + 1;
            kept.emplace(serial, std::move(entry));
        } else {
            break;
        }
        // Removals count too, so a serial in the journal is not given out again even when its
        // publication has left.
        m_nextSerial = std::max(m_nextSerial, serial + 1);
    }
    // The map yields rising serials, the order in which find() searches.
    for (auto& [serial, entry] : kept)
        m_waiting.push_back(std::move(entry));
    while (m_waiting.size() > kCapacity) {
        m_waiting.pop_front();
        ++m_dropped;
    }
    m_restored = m_waiting.size();
}

void Outbox::append(const std::string& record)
{
    if (m_fd < 0)
        return;
    writeAll(m_fd, record);
}

void Outbox::compact()
{
    if (m_fd < 0)
        return;
    std::string all;
    for (auto const& entry : m_waiting)
        all += publicationRecord(entry);
    // Rewritten in place: the lock belongs to the open file, which must stay the same.
    if (::ftruncate(m_fd, 0) != 0)
        throw std::runtime_error(std::string("cannot compact the outbox's journal: ") + std::strerror(errno));
    writeAll(m_fd, all);
    m_spent = 0;
}

uint64_t Outbox::push(Publication publication)
{
    auto serial = m_nextSerial++;
    Entry entry { serial, std::move(publication), std::nullopt };
    // Written before it is queued: when the write throws, the entry does not wait, though its
    // serial is used up.
    append(publicationRecord(entry));
    m_waiting.push_back(std::move(entry));
    if (m_waiting.size() > kCapacity) {
        append(removalRecord(m_waiting.front().serial));
        m_waiting.pop_front();
        // The sent entries come first, so if any is out, the one dropped was.
        if (m_out > 0)
            --m_out;
        ++m_dropped;
        ++m_spent;
    }
    return serial;
}

const Outbox::Entry* Outbox::find(uint64_t serial) const
{
    // Serials rise along the queue.
    auto found = std::lower_bound(m_waiting.begin(), m_waiting.end(), serial,
        [](const Entry& entry, uint64_t wanted) { return entry.serial < wanted; });
    // For a serial that has left, the search lands on the next higher one or the end.
    return found != m_waiting.end() && found->serial == serial ? &*found : nullptr;
}

std::optional<Publication> Outbox::remove(int sentAs)
{
    auto found = std::find_if(
        m_waiting.begin(), m_waiting.end(), [sentAs](const Entry& entry) { return entry.sentAs == sentAs; });
    if (found == m_waiting.end())
        return std::nullopt;
    // Moved out first, since removeSerial() destroys the entry.
    auto publication = std::move(found->publication);
    removeSerial(found->serial);
    return publication;
}

void Outbox::removeSerial(uint64_t serial)
{
    auto found = std::find_if(
        m_waiting.begin(), m_waiting.end(), [serial](const Entry& entry) { return entry.serial == serial; });
    if (found == m_waiting.end())
        return;
    // With 3 out, erasing index 1 leaves 2 out, and the entry from index 3, now at 2, is still
    // next to send.
    if (static_cast<std::size_t>(found - m_waiting.begin()) < m_out)
        --m_out;
    m_waiting.erase(found);
    append(removalRecord(serial));
    // A record for the publication and one for its leaving.
    m_spent += 2;
    // The constant spares a short queue constant rewriting: with nothing waiting, 1000 spent
    // records are kept and 1002 trigger it.
    if (m_spent > 2 * m_waiting.size() + 1000)
        compact();
}

// Ids from the ended connection must go, or remove() could match one to an answer on the new
// connection.
void Outbox::unsendAll()
{
    for (auto& entry : m_waiting)
        entry.sentAs.reset();
    m_out = 0;
}

}
