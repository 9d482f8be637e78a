#pragma once

// Who is told of what, without "must outlive" rules: whoever registers gets a Subscription,
// and the registration ends when that handle goes (or is reset). Either side may go first:
// a handle whose list has gone does nothing, and a list tells no one whose handle has gone,
// not even in the middle of telling the others. One thread only, like everything it serves.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace host {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    ~Subscription() { reset(); }

    Subscription(Subscription&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Ends the registration now; a second reset does nothing.
    void reset()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// The entries registered, each until its Subscription goes.
template<typename Entry> class Registry {
public:
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    [[nodiscard]] Subscription add(Entry entry)
    {
        auto id = ++m_state->lastId;
        m_state->entries.emplace_back(id, std::make_shared<Entry>(std::move(entry)));
        return Subscription([weak = std::weak_ptr<State>(m_state), id] {
            if (auto state = weak.lock())
                std::erase_if(
                    state->entries, [id](const auto& registered) { return registered.first == id; });
        });
    }

    bool empty() const { return m_state->entries.empty(); }
    std::size_t size() const { return m_state->entries.size(); }

    // Calls `visit` on each entry registered now and still registered when its turn comes:
    // an entry may add or end registrations while it is visited.
    template<typename Visit> void forEach(Visit&& visit) const
    {
        if (m_state->entries.empty())
            return;
        auto snapshot = m_state->entries;
        for (const auto& [id, entry] : snapshot) {
            if (registered(id))
                visit(*entry);
        }
    }

    template<typename Predicate> bool any(Predicate&& predicate) const
    {
        return std::any_of(m_state->entries.begin(), m_state->entries.end(),
            [&](const auto& registered) { return predicate(*registered.second); });
    }

private:
    struct State {
        std::size_t lastId { 0 };
        std::vector<std::pair<std::size_t, std::shared_ptr<Entry>>> entries;
    };

    bool registered(std::size_t id) const
    {
        return std::any_of(m_state->entries.begin(), m_state->entries.end(),
            [id](const auto& registered) { return registered.first == id; });
    }

    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

// One party at most, attached until its Subscription goes: a link rather than a list. A
// second attach takes the place of the first, whose handle then ends nothing.
template<typename Party> class Slot {
public:
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    [[nodiscard]] Subscription attach(Party& party)
    {
        m_state->party = &party;
        auto generation = ++m_state->generation;
        return Subscription([weak = std::weak_ptr<State>(m_state), generation] {
            if (auto state = weak.lock(); state && state->generation == generation)
                state->party = nullptr;
        });
    }

    Party* get() const { return m_state->party; }

private:
    struct State {
        Party* party { nullptr };
        std::size_t generation { 0 };
    };
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

// Listeners of one kind of news, told in the order they subscribed.
template<typename... Args> class Listeners {
public:
    using Listener = std::function<void(Args...)>;

    [[nodiscard]] Subscription subscribe(Listener listener) { return m_registry.add(std::move(listener)); }
    bool empty() const { return m_registry.empty(); }
    void notify(Args... args) const
    {
        m_registry.forEach([&](const Listener& listener) { listener(args...); });
    }

private:
    Registry<Listener> m_registry;
};

}
