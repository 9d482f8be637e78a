/*
 * Polls the host's alarm counts and turns them into key colours, enabled keys and the number of
 * test steps. The scan first adds up the alarms of single screens and of the line, then compares
 * the machine's totals with those sums to find alarms that no key accounts for. The order
 * therefore matters: the sums must be complete before key 10 is judged. Queries share one pair of
 * count variables, so counts are valid only right after an answered query and before the next one.
 */
#include <bobbin/screen/status_scan.h>

#include <bobbin/screen/bobbin.h>

#include <bobbin/host/arithmetic.h>
#include <bobbin/host/colours.h>
#include <bobbin/host/hmi_variables.h>

namespace screen {

namespace {

using host::colours::kGrey;
using host::colours::kRed;
using host::colours::kYellow;

// Built once: the scan runs every second and should not build the name every time.
const std::string kLineBitsVariable { host::hmi_variables::kLineBits };

}

void Bobbin::setKeyColor(support::Procedure& proc, int16_t key, int32_t colour)
{
    // A failed read of the current colour counts as a difference, so the colour is then written
    // anyway.
    if (proc.test([&] { return m_fußzeile.KeyColorState(key) != colour; }))
        proc.run([&] { m_fußzeile.setKeyColor(host::checkedByte(key), colour); });
}

bool Bobbin::queryAlarms(
    support::Procedure& proc, int16_t screenNumber, int16_t mode, int32_t& faultCount, int32_t& warningCount)
{
    // A query that fails is no answer: its counts could belong to the previous screen.
    auto answered = proc.attempt([&] {
        return m_component.screenHost().GetScreenAlarmState(screenNumber, mode, faultCount, warningCount);
    });
    return answered.value_or(false);
}

// Besides the timer, UserControl_Show and the header's alarm events call this directly, so it must
// not rely on a fixed interval. The sums start at 0 on each call; only testStepCount is carried
// over in the state.
void Bobbin::Timer_Timer()
{
    support::Procedure proc { m_component, "Timer_Timer" };
    const auto& s = m_state;

    int32_t keyColor = 0;
    int32_t faultCount = 0;
    int32_t warningCount = 0;
    int16_t faultSum = 0;
    int16_t warningSum = 0;
    int16_t lineBits = 0;
    int16_t lineFault = 0;
    bool standstillKeyEnabled = false;

    auto addTo = [&](int16_t& sum, int32_t count) {
        // The sum is assigned only once the 16-bit check has passed, so an overflow leaves the
        // previous sum in place.
        proc.run([&] { sum = host::checkedInteger(int64_t { sum } + count); });
    };
    // An overflowing difference counts as positive, because a failing test takes the true branch.
    auto positive
        = [&](int64_t a, int64_t b) { return proc.test([&] { return host::checkedLong(a - b) > 0; }); };

    auto ask = [&](const ScanQuery& query) {
        return queryAlarms(proc, query.screen, query.mode, faultCount, warningCount);
    };

    // Keys 4, 5, 7, 8 and 9; the standstill key has its own rules below.
    for (const auto& query : kScanQueries) {
        if (query.step != ScanStep::KeyScreen)
            continue;
        const int16_t k = query.key;
        if (!proc.test([&] { return m_fußzeile.KeyEnabledState(k); }))
            continue;
        keyColor = kGrey;
        // Without an answer the key keeps its present colour and adds nothing to the sums.
        if (!ask(query))
            continue;
        addTo(faultSum, faultCount);
        addTo(warningSum, warningCount);
        if (warningCount > 0)
            keyColor = kYellow;
        // Tested after the warnings so that red wins when a screen has both.
        if (faultCount > 0)
            keyColor = kRed;
        setKeyColor(proc, k, keyColor);
    }

    for (const auto& query : kScanQueries) {
        // The step is tested first, so only the counted screens are queried here. Screen 1106 is
        // asked again further down for the colour of key 6.
        if (query.step == ScanStep::CountedScreen && ask(query)) {
            addTo(faultSum, faultCount);
            addTo(warningSum, warningCount);
        }
    }

    if (s.lineDisplay) {
        proc.run([&] {
            lineBits = host::toInteger(
                m_component.variables().ReadVariable(kLineBitsVariable), m_component.locale());
        });
        // The whole value is compared, not single bits: 3 counts neither as a fault nor as a
        // warning.
        if (lineBits == 1) {
            addTo(faultSum, 1);
            // Remembered apart from the sum so that the line's own fault can be taken off the
            // standstill count: one fault with lineFault 1 leaves 0, and key 6 is not enabled by
            // it.
            lineFault = 1;
        } else if (lineBits == 2 || lineBits == 4) {
            addTo(warningSum, 1);
        }
    }

    // One decision: when the difference overflows, the whole condition takes its true
    // branch, whatever manualStandstill says.
    constexpr const auto& standstill = scanQuery(ScanStep::Standstill);
    if (ask(standstill)) {
        standstillKeyEnabled = proc.test(
            [&] { return host::checkedLong(int64_t { faultCount } - lineFault) > 0 && s.manualStandstill; });
    }

    constexpr const auto& unaccounted = scanQuery(ScanStep::UnaccountedAlarms);
    if (ask(unaccounted)) {
        // With 5 faults in total and 3 in the sum, 2 are unaccounted for and key 10 turns red.
        // With equal faults, 4 warnings against a sum of 1 turn it yellow.
        if (positive(faultCount, faultSum))
            setKeyColor(proc, unaccounted.key, kRed);
        else if (positive(warningCount, warningSum))
            setKeyColor(proc, unaccounted.key, kYellow);
        else
            setKeyColor(proc, unaccounted.key, kGrey);
    } else {
        setKeyColor(proc, unaccounted.key, kGrey);
    }

    constexpr const auto& testSteps = scanQuery(ScanStep::TestSteps);
    // Without an answer both the step count and key 3 stay as they were.
    if (ask(testSteps)) {
        if (proc.test([&] {
                const int32_t total = host::checkedLong(int64_t { faultCount } + warningCount);
                // The limit is 0 until a marked symbol name sets it to 1. From then on a single
                // alarm gives 1 - 1 = 0 and no test, while two alarms give a test of 2 steps.
                return host::checkedLong(int64_t { total } - s.alarmSymbolLimit) > 0;
            })) {
            proc.run([&] {
                // pressTestKey compares the running step with this count, so a new total during a
                // test moves the point where it ends.
                m_state.testStepCount
                    = host::checkedInteger(host::checkedLong(int64_t { faultCount } + warningCount));
            });
            proc.run([&] { m_fußzeile.setKeyEnabled(host::checkedByte(testSteps.key), true); });
        } else {
            m_state.testStepCount = 0;
            proc.run([&] { m_fußzeile.setKeyEnabled(host::checkedByte(testSteps.key), false); });
        }
    }

    constexpr const auto& standstillScreen = scanQuery(ScanStep::StandstillScreen);
    if (s.manualStandstill && ask(standstillScreen)) {
        if (faultCount > 0) {
            setKeyColor(proc, standstillScreen.key, kRed);
        } else if (warningCount > 0) {
            setKeyColor(proc, standstillScreen.key, kYellow);
            // Warnings alone enable key 6 even if the standstill count did not; the fault branch
            // leaves the earlier decision standing.
            standstillKeyEnabled = true;
        } else {
            setKeyColor(proc, standstillScreen.key, kGrey);
        }
    }

    // Written once at the end, after both standstill queries had their say. If neither was
    // answered, key 6 is disabled.
    proc.run([&] { m_fußzeile.setKeyEnabled(host::checkedByte(standstill.key), standstillKeyEnabled); });
}

}
