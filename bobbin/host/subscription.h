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
                state->end(id);
        });
    }

    bool empty() const { return size() == 0; }
    std::size_t size() const
    {
        if (!m_state->marked)
            return m_state->entries.size();
        return static_cast<std::size_t>(std::count_if(m_state->entries.begin(), m_state->entries.end(),
            [](const auto& registered) { return registered.first != kEnded; }));
    }

    // Calls `visit` on each entry registered now and still registered when its turn comes:
    // an entry may add or end registrations while it is visited. The list is not copied (a
    // busy line tells it of every variable): an entry that ends meanwhile is only marked,
    // and kept, until the outermost visit is over.
    template<typename Visit> void forEach(Visit&& visit) const
    {
        if (m_state->entries.empty())
            return;
        auto state = m_state;
        auto const end = state->entries.size();
        ++state->visiting;
        struct Over {
            State& state;
            ~Over() { state.visited(); }
        } over { *state };
        for (std::size_t i = 0; i < end; ++i) {
            if (state->entries[i].first != kEnded)
                visit(*state->entries[i].second);
        }
    }

    template<typename Predicate> bool any(Predicate&& predicate) const
    {
        return std::any_of(m_state->entries.begin(), m_state->entries.end(), [&](const auto& registered) {
            return registered.first != kEnded && predicate(*registered.second);
        });
    }

private:
    // Ids count from 1; an ended entry that a visit still passes over has none.
    static constexpr std::size_t kEnded = 0;

    struct State {
        std::size_t lastId { 0 };
        std::vector<std::pair<std::size_t, std::shared_ptr<Entry>>> entries;
        int visiting { 0 };
        bool marked { false };

        void end(std::size_t id)
        {
            if (visiting == 0) {
                std::erase_if(entries, [id](const auto& registered) { return registered.first == id; });
                return;
            }
            for (auto& registered : entries) {
                if (registered.first == id) {
                    registered.first = kEnded;
                    marked = true;
                }
            }
        }
        void visited()
        {
            if (--visiting > 0 || !marked)
                return;
            marked = false;
            std::erase_if(entries, [](const auto& registered) { return registered.first == kEnded; });
        }
    };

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
