/*
 * Holds the state shared by all devices and each device's context and settings. One
 * TouchDriverState serves every device and is set back to its defaults by ResetTouchDriverState.
 * Each context sits at the start of its device extension, with the generic library's extension
 * after it. Settings change under SettingsLock together with a generation counter. PublishSettings
 * also hands a PointerSettings view to the pointer path. StoreMappingChanges writes mapped
 * settings back only while their generation is still current.
 */
#include "driver/pipeline/touch_device_context.h"

#include <atomic>
#include <new>

#include "driver/pipeline/spin_lock_guard.h"

namespace nvc {

using namespace kernel;

namespace {

TouchDriverState g_driver;

}  // namespace

TouchDriverState& TouchDriver() {
    return g_driver;
}

void ResetTouchDriverState() {
    g_driver.ButtonMode = 0;  // every added device sets kButtonModeLeft
    g_driver.TouchEnabled = 0;
    KeInitializeSpinLock(&g_driver.PressLock);
    g_driver.LastPressButton = 0;
    g_driver.ButtonDown = false;
    g_driver.PressTakenOver = false;
    KeInitializeSpinLock(&g_driver.SoundLock);
    g_driver.Sound = sound::kOff;
    g_driver.SoundFrequency = g_driver.SoundDuration = 0;
    g_driver.BeepOwner = nullptr;
    KeInitializeSpinLock(&g_driver.SelectionLock);
    SelectDevice(nullptr);
}

PDEVICE_OBJECT SelectedDevice() {
    // A compare-exchange of null with null is used as an atomic read, because it leaves the value
    // unchanged either way.
    return static_cast<PDEVICE_OBJECT>(
        InterlockedCompareExchangePointer(&g_driver.SelectedDevice, nullptr, nullptr));
}

void SelectDevice(PDEVICE_OBJECT device) {
    InterlockedExchangePointer(&g_driver.SelectedDevice, device);
}

namespace {
// The library's state follows the context, 16-byte aligned.
constexpr std::size_t kContextBytes = (sizeof(TouchDeviceContext) + 15) / 16 * 16;
}  // namespace

ULONG TouchDeviceExtensionSize() {
    return static_cast<ULONG>(kContextBytes + genlib::GetSizeofGenericExtension());
}

TouchDeviceContext* CreateTouchDeviceContext(PDEVICE_OBJECT device) {
    // The context is value-initialized in place, so the extension must be at least
    // TouchDeviceExtensionSize bytes.
    auto* d = new (device->DeviceExtension) TouchDeviceContext{};
    d->Self = device;
    d->GenericExtension = reinterpret_cast<genlib::PGENERIC_EXTENSION>(
        static_cast<char*>(device->DeviceExtension) + kContextBytes);
    return d;
}

void SetLastCommandBytes(TouchDeviceContext& d, Bytes command) {
    // Longer commands are cut to kLastCommandBytes, and shorter ones are zero-padded. Each byte is
    // stored atomically on its own, so a reader may see bytes from two commands.
    for (std::size_t i = 0; i < kLastCommandBytes; ++i)
        std::atomic_ref<std::uint8_t>(d.LastCommandBytes[i])
            .store(i < command.size() ? command[i] : 0, std::memory_order_relaxed);
}

PointerSettings::PointerSettings() : PointerSettings(DeviceSettings{}, 0) {}

// changesToStore marks a mapped copy that no longer equals the settings it came from.
// StoreChangesOnce later saves it.
PointerSettings::PointerSettings(const DeviceSettings& settings, std::uint32_t generation)
    : mapped(settings),
      plan(mapped),
      generation(generation),
      changesToStore(mapped != settings),
      touchMode(settings[slot::TouchMode]),
      logonSecurity(settings[slot::LogonSecurity]),
      longPressRightClick(settings[slot::LongP_RClick]),
      longPressTime(settings[slot::LongP_Time]),
      longPressArea(settings[slot::LongP_Area]) {}

SettingsSnapshot ReadSettings(TouchDeviceContext& d) {
    SpinLockGuard lock(d.SettingsLock);
    return {d.Settings, d.SettingsGeneration};
}

std::int32_t ReadSetting(TouchDeviceContext& d, std::size_t slot) {
    SpinLockGuard lock(d.SettingsLock);
    return d.Settings[slot];
}

void PublishSettings(TouchDeviceContext& d, const DeviceSettings& settings) {
    SpinLockGuard lock(d.SettingsLock);
    d.Settings = settings;
    // Both the increment and the publish happen under the lock, so every publish gets its own
    // generation and LatestValue's writers are serialized.
    const std::uint32_t generation = ++d.SettingsGeneration;
    d.PublishedPointerSettings.Publish(
        [&](PointerSettings& view) { view = PointerSettings(settings, generation); });
}

void StoreMappingChanges(TouchDeviceContext& d, const DeviceSettings& mapped,
                         std::uint32_t generation) {
    SpinLockGuard lock(d.SettingsLock);
    // A newer PublishSettings has already replaced the settings and bumped the generation, so
    // older mapped values are dropped.
    if (d.SettingsGeneration == generation) d.Settings = mapped;
}

}  // namespace nvc
