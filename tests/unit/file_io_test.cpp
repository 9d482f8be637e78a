/*
 * Checks the UTC time texts and the whole-file read and write helpers, the latter on real files in
 * a temporary folder.
 */
#include <bobbin/host/file_io.h>

#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

using namespace std::chrono;
using namespace std::string_literals;

TEST(FileIo, UtcTextToTheSecondAndToTheMillisecond)
{
    // The 999 milliseconds are cut off, not rounded up to second 8.
    auto when = sys_days { year { 2027 } / 1 / 4 } + hours { 2 } + minutes { 55 } + seconds { 7 };
    EXPECT_EQ(host::utcText(when + milliseconds { 999 }), "2027-01-04T02:55:07Z");
    EXPECT_EQ(host::utcTextToMillisecond(when + milliseconds { 45 }), "2027-01-04T02:55:07.045Z");
    EXPECT_EQ(host::utcTextToMillisecond(when), "2027-01-04T02:55:07.000Z");
    EXPECT_EQ(host::utcText(system_clock::time_point {}), "1970-01-01T00:00:00Z");
    // A peer's millisecond count, up to one that no clock of nanoseconds can hold.
    EXPECT_EQ(host::utcText(uint64_t { 1799031307999 }), "2027-01-04T02:55:07Z");
    EXPECT_FALSE(host::utcText(UINT64_MAX).empty());
}

TEST(FileIo, ReadsEveryByteAndWritesThemAll)
{
    sim::TempFolder folder;
    auto file = folder.path() / "bytes";
    EXPECT_FALSE(host::readWholeFile(file));
    // A directory gives no content, just like a missing file.
    EXPECT_FALSE(host::readWholeFile(folder.path()));

    // The s suffix keeps the NUL, which a plain C string would end at. The 200006 bytes also hold
    // CR LF and 0xFF, so text conversion or a short write would show.
    auto bytes = "a\0b\r\n\xFF"s + std::string(200000, 'x');
    {
        auto* out = std::fopen(file.string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(host::writeAll(fileno(out), bytes));
        std::fclose(out);
    }
    EXPECT_EQ(host::readWholeFile(file), bytes);
    EXPECT_FALSE(host::writeAll(-1, "x"));
}
