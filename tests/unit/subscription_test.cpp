#include <bobbin/host/sequence_checker.h>
#include <bobbin/host/subscription.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;

TEST(Subscription, EndsWhenItGoesAndEitherSideMayGoFirst)
{
    std::vector<std::string> heard;
    auto listeners = std::make_unique<host::Listeners<const std::string&>>();
    // Held in an optional so the handle can be destroyed in mid-test, which ends the registration.
    std::optional<host::Subscription> first
        = listeners->subscribe([&](const std::string& news) { heard.push_back("first " + news); });
    auto second = listeners->subscribe([&](const std::string& news) { heard.push_back("second " + news); });
    listeners->notify("a");
    first.reset();
    listeners->notify("b");

    // Moved, the registration goes with the new handle; reset twice is harmless.
    host::Subscription moved = std::move(second);
    EXPECT_FALSE(second.active());
    listeners->notify("c");
    listeners.reset();
    moved.reset();
    moved.reset();
    // Listeners hear in the order they subscribed; the first is gone after a, so b and c reach the
    // second alone.
    EXPECT_THAT(heard, ElementsAre("first a", "second a", "second b", "second c"));
}

TEST(Subscription, ListenerEndedByAnotherWhileTellingIsNotTold)
{
    host::Listeners<int> listeners;
    std::vector<int> heard;
    host::Subscription later;
    auto earlier = listeners.subscribe([&](int news) {
        heard.push_back(news);
        // While 1 is told, this ends the next listener before its turn, so -1 is never heard.
        later.reset();
    });
    later = listeners.subscribe([&](int news) { heard.push_back(-news); });
    // One that joins while telling hears the next news only.
    host::Subscription joined;
    auto joining = listeners.subscribe([&](int) {
        if (!joined.active())
            joined = listeners.subscribe([&](int news) { heard.push_back(100 + news); });
    });
    listeners.notify(1);
    listeners.notify(2);
    // Added while 1 was told, the last listener first hears 2 and records 100 + 2.
    EXPECT_THAT(heard, ElementsAre(1, 2, 102));
}

TEST(Subscription, ListenerEndingItselfInANestedTellingLivesUntilTheOuterIsOver)
{
    host::Listeners<int> listeners;
    std::vector<std::string> heard;
    host::Subscription self;
    // Its own captures must outlive the reset: the sanitizer tree sees a use after free.
    self = listeners.subscribe([&, tag = std::string("self")](int news) {
        if (news == 1)
            listeners.notify(2);
        if (news == 2)
            self.reset();
        heard.push_back(tag + " " + std::to_string(news));
    });
    auto other = listeners.subscribe([&](int news) { heard.push_back("other " + std::to_string(news)); });
    listeners.notify(1);
    EXPECT_FALSE(listeners.empty());
    other.reset();
    EXPECT_TRUE(listeners.empty());
    listeners.notify(3);
    EXPECT_THAT(heard, ElementsAre("self 2", "other 2", "self 1", "other 1"));
}

TEST(Subscription, SlotHoldsOnePartyUntilItsHandleGoes)
{
    int first = 1;
    int second = 2;
    host::Slot<int> slot;
    EXPECT_EQ(slot.get(), nullptr);
    auto attached = slot.attach(first);
    EXPECT_EQ(slot.get(), &first);
    // The second takes the place of the first, whose handle then ends nothing.
    auto replaced = slot.attach(second);
    // A stale handle must not clear the slot, which by now holds second.
    attached.reset();
    EXPECT_EQ(slot.get(), &second);
    replaced.reset();
    EXPECT_EQ(slot.get(), nullptr);

    auto outliving = std::make_unique<host::Slot<int>>();
    auto handle = outliving->attach(first);
    outliving.reset();
    handle.reset();
}

TEST(SequenceChecker, BelongsToTheFirstThreadUntilDetached)
{
    host::SequenceChecker checker("the world");
    EXPECT_TRUE(checker.onOwnThread());
    // Starts true, so false can come only from the other thread.
    bool elsewhere = true;
    std::thread([&] { elsewhere = checker.onOwnThread(); }).join();
    EXPECT_FALSE(elsewhere);

    checker.detach();
    // The first thread to ask after detach becomes the owner, so the main thread is refused below.
    std::thread([&] { elsewhere = checker.onOwnThread(); }).join();
    EXPECT_TRUE(elsewhere);
    EXPECT_FALSE(checker.onOwnThread());
}

TEST(SequenceCheckerDeathTest, CallFromAnotherThreadStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "a release build checks nothing";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            host::SequenceChecker checker("shell::Shell");
            checker.check();
            std::thread([&] { checker.check(); }).join();
        },
        "shell::Shell used from a thread that does not own it");
#endif
}

}
