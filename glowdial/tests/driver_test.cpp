// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver.h"

#include "fakehid.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

namespace glowdial {
namespace {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { fakehid_reset(); }
    void TearDown() override { fakehid_reset(); }
};

TEST_F(DriverTest, DeviceByteFollowsTheTable)
{
    struct Case {
        int level;
        const char* hex;
    };
    const Case cases[] = {{0, "04"},  {3, "04"},  {5, "04"},  {6, "05"},  {10, "09"},  {50, "2d"},
                          {60, "36"}, {69, "3e"}, {70, "3e"}, {71, "3f"}, {99, "59"}, {100, "5a"}};
    fakehid_plug("/dev/hidraw0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(transBrightnessLevel(c.level), c.hex);
        ASSERT_FALSE(setBrightness(c.level).has_value());
        EXPECT_EQ(fakehid_snapshot().written[6], std::stoi(c.hex, nullptr, 16));
    }
}

TEST_F(DriverTest, WritesTheWholeReportOnceAndCloses)
{
    fakehid_plug("/dev/hidraw3");
    ASSERT_FALSE(setBrightness(60).has_value());

    std::array<unsigned char, 64> expected{0x04, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x36};
    const fakehid_log seen = fakehid_snapshot();
    EXPECT_EQ(seen.enumerated_vendor, 0x0484);
    EXPECT_EQ(seen.enumerated_product, 0x5750);
    EXPECT_EQ(seen.opens, 1);
    EXPECT_STREQ(seen.opened_path, "/dev/hidraw3");
    EXPECT_EQ(seen.writes, 1);
    ASSERT_EQ(seen.written_length, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), seen.written));
    EXPECT_EQ(seen.closes, 1);
}

TEST_F(DriverTest, LevelOutsideRangeTouchesNoDevice)
{
    fakehid_plug("/dev/hidraw0");
    for (const int level : {-1, 101, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(level);
        const auto error = setBrightness(level);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->text, "brightness level must be between 0 and 100");
    }
    EXPECT_EQ(fakehid_snapshot().enumerations, 0);
    EXPECT_EQ(fakehid_snapshot().opens, 0);
}

TEST_F(DriverTest, NoScreenMeansNotConnectedAndNothingOpened)
{
    EXPECT_FALSE(isScreenConnected());
    const auto error = setBrightness(50);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, "screen not connected");
    EXPECT_EQ(fakehid_snapshot().opens, 0);
}

TEST_F(DriverTest, PresenceTestOpensNothing)
{
    fakehid_plug("/dev/hidraw0");
    EXPECT_TRUE(isScreenConnected());
    EXPECT_EQ(fakehid_snapshot().enumerations, 1);
    EXPECT_EQ(fakehid_snapshot().opens, 0);
}

TEST_F(DriverTest, LastOfSeveralRecordsIsTheOneWritten)
{
    fakehid_plug("/dev/hidraw1");
    fakehid_plug("/dev/hidraw4");
    ASSERT_FALSE(setBrightness(80).has_value());
    const fakehid_log seen = fakehid_snapshot();
    EXPECT_EQ(seen.opens, 1);
    EXPECT_STREQ(seen.opened_path, "/dev/hidraw4");
    EXPECT_EQ(seen.writes, 1);
}

TEST_F(DriverTest, FailedOpenWritesNothing)
{
    fakehid_plug("/dev/hidraw0");
    fakehid_fail_open(1);
    const auto error = setBrightness(50);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, "hidapi: failed to open device");
    EXPECT_EQ(error->accessHint, "");
    EXPECT_EQ(fakehid_snapshot().writes, 0);
    EXPECT_EQ(fakehid_snapshot().closes, 0);
}

TEST_F(DriverTest, AnOpenTheSystemRefusesAsksForTheUdevRuleAndAReplug)
{
    // sysfs refuses to open a read-only attribute for writing, even to root: a node without the
    // rule's permission, as far as the driver can tell.
    fakehid_plug("/sys/kernel/uevent_seqnum");
    fakehid_fail_open(1);
    const auto error = setBrightness(50);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, "hidapi: failed to open device");
    EXPECT_NE(error->accessHint.find("/sys/kernel/uevent_seqnum: Permission denied"), std::string::npos)
        << error->accessHint;
    EXPECT_NE(error->accessHint.find("70-glowdial.rules"), std::string::npos);
    EXPECT_NE(error->accessHint.find("plug it in again"), std::string::npos);
}

TEST_F(DriverTest, FailedWriteReportsTheDeviceErrorAndStillCloses)
{
    struct Case {
        const wchar_t* hidError;
        const char* expected;
    };
    const Case cases[] = {
        {L"No such device", "hidapi: No such device"},
        {L"\u00e9chec d'\u00e9criture", "hidapi: \xc3\xa9" "chec d'\xc3\xa9" "criture"},
        {L"", "hidapi: unknown failure"},
    };
    fakehid_plug("/dev/hidraw0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        fakehid_fail_write(c.hidError);
        const int closesBefore = fakehid_snapshot().closes;
        const auto error = setBrightness(50);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->text, c.expected);
        EXPECT_EQ(fakehid_snapshot().closes, closesBefore + 1);
    }
}

} // namespace
} // namespace glowdial
