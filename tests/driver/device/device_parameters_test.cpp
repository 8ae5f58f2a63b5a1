/*
 * Checks how device settings are read from a temporary registry into a touch device's slots:
 * common values come from a Default subkey and per-device values from a subkey named USB followed
 * by the device name. The fixture stores that name in the device, creates keys under the service
 * key path on demand, writes raw or DWORD values, and calls ReadDeviceSettings with the service
 * registry path. The tests then inspect the slots, the driver-wide sound copies and the mouse
 * events of later touches.
 */
#include "driver/device/device_parameters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry/registry_store.h"
#include "tests/support/kernel_test.h"
#include "tests/support/touch_device_fixture.h"

namespace nvc::testing {
namespace {

using namespace kernel;

constexpr std::string_view kDeviceName = "#5&1a2b3c4d&0&1";

class DeviceParametersTest : public TouchDeviceTest {
  protected:
    DeviceParametersTest() {
        // Copies the name character by character into the device's name field; DeviceKey builds
        // the per-device subkey from the same constant, so the key the tests write to is the one
        // the read looks for.
        for (std::size_t i = 0; i < kDeviceName.size(); ++i) d().DeviceName[i] = kDeviceName[i];
    }

    // Creates or opens the key, with an empty subkey meaning the service key itself; a failure is
    // only recorded by EXPECT_EQ, and the key is returned anyway.
    registry::Key Key(std::string_view subkey) {
        registry::Key key;
        EXPECT_EQ(
            registry_.Store().CreateKey(registry_.Store().Root(registry::Hive::LocalMachine),
                                        std::string(kServiceKeyPath) + std::string(subkey), key),
            ERROR_SUCCESS);
        return key;
    }
    void Write(std::string_view subkey, std::string_view name, std::uint32_t type,
               std::vector<std::uint8_t> data) {
        EXPECT_EQ(registry_.Store().SetValue(Key(subkey), name, type, data), ERROR_SUCCESS);
    }
    void WriteDword(std::string_view subkey, std::string_view name, std::int32_t value) {
        // Stores the value's four bytes in host order, so a negative value such as -7 is written
        // as its two's-complement bit pattern.
        std::vector<std::uint8_t> data(4);
        std::memcpy(data.data(), &value, 4);
        Write(subkey, name, registry::REG_DWORD, data);
    }
    bool KeyExists(std::string_view subkey) {
        registry::Key key;
        return registry_.Store().OpenKey(registry_.Store().Root(registry::Hive::LocalMachine),
                                         std::string(kServiceKeyPath) + std::string(subkey),
                                         key) == ERROR_SUCCESS;
    }
    NTSTATUS ReadAll() {
        const std::u16string path = Widen(kServiceRegistryPath);
        const UNICODE_STRING name = MakeUnicodeString(path);
        return ReadDeviceSettings(d(), name);
    }
    std::string DeviceKey() { return "USB" + std::string(kDeviceName); }

    kernel::testing::TemporaryRegistry registry_;
};

// The tests treat the position of a name in these tables as its slot, so reordering an entry would
// move its value to another slot.
TEST_F(DeviceParametersTest, EntryTablesFollowTheSlotOrder) {
    EXPECT_EQ(std::u16string_view(kCommonSettingEntries[0].Name), u"DblHeight");
    EXPECT_EQ(std::u16string_view(kCommonSettingEntries[10].Name), u"LongP_Area");
    EXPECT_EQ(std::u16string_view(kDeviceSettingEntries[0].Name), u"CalibX0");
    EXPECT_EQ(std::u16string_view(kDeviceSettingEntries[59].Name), u"uOffsetY");
    for (const auto& e : kDeviceSettingEntries) EXPECT_EQ(e.Type, REG_DWORD);
}

// The service key exists but neither subkey does. The read creates both subkeys empty and leaves
// every slot zero, and the sound settings set beforehand are replaced from the zero Sound slot.
TEST_F(DeviceParametersTest, MissingKeysAreCreatedEmptyAndSlotsStayZero) {
    Key("");  // the service key itself exists
    SetSoundSettings(1, 1000, 10);
    ReadAll();
    EXPECT_TRUE(KeyExists("Default"));
    EXPECT_TRUE(KeyExists(DeviceKey()));
    EXPECT_EQ(ReadSettings(d()).values, DeviceSettings{});
    EXPECT_EQ(TouchDriver().Sound, sound::kOff);  // the sound copies follow the device's slots
}

// Without the service key the read fails, a slot set beforehand keeps its value, and no subkey is
// created.
TEST_F(DeviceParametersTest, MissingServiceKeyReadsNothing) {
    Set(slot::TouchMode, 4);
    EXPECT_EQ(ReadAll(), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ReadSettings(d()).values[slot::TouchMode], 4);
    EXPECT_FALSE(KeyExists("Default"));
}

TEST_F(DeviceParametersTest, ValuesLandInTheirSlotsAndRefreshTheSoundCopies) {
    WriteDword("Default", "Sound", 2);
    WriteDword("Default", "SoundFrequency", 880);
    WriteDword("Default", "SoundDuration", 30);
    WriteDword("Default", "LongP_Area", 12);
    WriteDword(DeviceKey(), "CalibX24", -7);
    WriteDword(DeviceKey(), "calibmode", 2);  // names compare without regard to case
    WriteDword(DeviceKey(), "uOffsetY", 65535);
    EXPECT_EQ(ReadAll(), STATUS_SUCCESS);
    const DeviceSettings s = ReadSettings(d()).values;
    EXPECT_EQ(s[slot::Sound], 2);
    EXPECT_EQ(s[slot::LongP_Area], 12);
    EXPECT_EQ(s.CalibX(24), -7);
    EXPECT_EQ(s[slot::CalibMode], 2);
    EXPECT_EQ(s[slot::uOffsetY], 65535);
    EXPECT_EQ(TouchDriver().Sound, sound::kOnRelease);
    EXPECT_EQ(TouchDriver().SoundFrequency, 880);
    EXPECT_EQ(TouchDriver().SoundDuration, 30);
}

// The two-byte binary value replaces only the low two bytes of 0x11223344, giving 0x1122AABB; the
// string data under TouchMode leaves that slot at 5.
TEST_F(DeviceParametersTest, ShortDataFillsOnlyTheFirstBytesAndLongDataKeepsTheSlot) {
    Set(slot::CalibX0 + 3, 0x11223344);
    Set(slot::TouchMode, 5);
    Write(DeviceKey(), "CalibX3", registry::REG_BINARY, {0xBB, 0xAA});
    Write(DeviceKey(), "TouchMode", registry::REG_SZ, {'6', '6', 0});
    ReadAll();
    const DeviceSettings s = ReadSettings(d()).values;
    EXPECT_EQ(static_cast<std::uint32_t>(s.CalibX(3)), 0x1122AABBu);
    EXPECT_EQ(s[slot::TouchMode], 5);
}

// The first press maps to 0, 0. After the new calibration, each raw count past 100 is one screen
// unit: 150 gives 50 and 160 gives 60.
TEST_F(DeviceParametersTest, NewCalibrationIsUsedByTheNextTouch) {
    Touch(kTouchPress, 121, 891);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{{1, 0, 0}}));
    WriteDword(DeviceKey(), "CalibX0", 100);
    WriteDword(DeviceKey(), "CalibX1", 900);
    WriteDword(DeviceKey(), "CalibY0", 100);
    WriteDword(DeviceKey(), "CalibY1", 900);
    WriteDword(DeviceKey(), "ScrMaxResX", 801);
    WriteDword(DeviceKey(), "ScrMaxResY", 801);
    ReadAll();
    Touch(kTouchPress, 150, 160);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{{1, 50, 60}}));
}

}  // namespace
}  // namespace nvc::testing
