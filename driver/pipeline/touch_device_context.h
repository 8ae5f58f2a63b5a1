// The driver's per-panel state (the device extension of each touch device object) and the
// driver-wide state the pipeline shares between panels. A new extension is zeroed memory;
// CreateTouchDeviceContext constructs the context in it (InitializeTouchPipeline then readies
// the pipeline's locks, queue and timers).
#pragma once

#include <atomic>
#include <cstdint>

#include "common/setting_values.h"
#include "driver/pipeline/coordinate_mapping.h"
#include "driver/pipeline/device_settings.h"
#include "driver/pipeline/frame_assembler.h"
#include "driver/pipeline/latest_value.h"
#include "driver/pipeline/utility_frame_queue.h"
#include "platform/genlib/genlib.h"
#include "platform/kernel/io.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/timer.h"
#include "platform/mouse/mouse_class.h"
#include "platform/usb/urb.h"

namespace nvc {

// The device's name is the instance part of its interface link, kept whole: an instance
// identifier has at most 200 characters, and the utility's key must match it exactly.
inline constexpr std::size_t kDeviceNameChars = 201;  // with the terminating zero
inline constexpr std::size_t kLastCommandBytes = 8;

// TouchDeviceContext::LongPressArmed: whether the long-press timer, when it fires, still turns
// the press into a right click.
inline constexpr kernel::LONG kLongPressDisarmed = 0;
inline constexpr kernel::LONG kLongPressArmed = 1;

// TouchDriverState::ButtonMode: presses go down on the left button, or the next press goes
// down on the right one and the mode returns to left with its release. 0 only until the first
// device is added.
inline constexpr kernel::LONG kButtonModeLeft = 1;
inline constexpr kernel::LONG kButtonModeRightOnce = 2;

// What the pointer path reads of a panel's settings, worked out once when they are published,
// so that a report takes them in one access without a lock or a copy.
struct PointerSettings {
    PointerSettings();  // of all-zero settings, generation 0
    PointerSettings(const DeviceSettings& settings, std::uint32_t generation);

    // The settings as mapping leaves them (the linear transform stores its defaults and zeroed
    // offsets); while changesToStore, the next mapping stores them into the device's settings,
    // unless newer ones were published meanwhile.
    DeviceSettings mapped;
    MappingPlan plan;
    std::uint32_t generation;
    bool changesToStore;
    std::int32_t touchMode, logonSecurity, longPressRightClick, longPressTime, longPressArea;
};

struct TouchDeviceContext {
    // Lifecycle.
    kernel::PDEVICE_OBJECT Self;
    kernel::WCHAR DeviceName[kDeviceNameChars];
    genlib::PGENERIC_EXTENSION GenericExtension;  // the library's per-device state
    genlib::GENERIC_REMOVE_LOCK RemoveLock;

    // Frames for the utility. RequestLock orders the held request's hand-over against reads
    // and flushes; it is always taken before the queue's own lock.
    kernel::PIRP HeldRequest;  // the held-request slot, managed by the library
    // 1 while a request is held. It follows the slot: whoever empties the slot under
    // RequestLock sets it to 0, also when the held request was cancelled meanwhile.
    volatile kernel::LONG PendingRequestCount;
    kernel::KSPIN_LOCK RequestLock;
    UtilityFrameQueue FrameQueue;
    FrameAssembler Assembler;
    std::uint8_t LastCommandBytes[kLastCommandBytes];

    // Pointer events. PointerLock keeps the points and the long-press flag whole between the
    // reader thread and the timer DPCs.
    volatile kernel::LONG RawMode;
    kernel::KSPIN_LOCK PointerLock;
    RawPoint RawLastPoint;
    AbsolutePoint ClickPoint;     // the last press in click or press-only mode: lifted there
    kernel::LONG LongPressArmed;  // kLongPressDisarmed or kLongPressArmed
    RawPoint LongPressRawPoint;
    AbsolutePoint LongPressPoint;
    kernel::KTIMER RawHoldTimer, ClickTimer, LongPressTimer, BeepTimer;
    kernel::KDPC RawHoldDpc, ClickDpc, LongPressDpc, BeepDpc;

    // Mouse class connection; ClassService is published last and read first.
    kernel::PDEVICE_OBJECT ClassDeviceObject;
    PSERVICE_CALLBACK_ROUTINE ClassService;
    MOUSE_ATTRIBUTES MouseAttributes;

    // Settings: replaced as a whole under SettingsLock; SettingsGeneration counts the
    // replacements so a mapping never writes its defaults over newer settings. Each
    // replacement also hands the pointer path their PointerSettings, which the thread that
    // dispatches the panel's frames takes without a lock (CurrentPointerSettings).
    kernel::KSPIN_LOCK SettingsLock;
    std::uint32_t SettingsGeneration;
    DeviceSettings Settings;
    LatestValue<PointerSettings> PublishedPointerSettings;

    // Device stack and lifecycle.
    kernel::PDEVICE_OBJECT LowerDevice;
    kernel::PDEVICE_OBJECT PhysicalDevice;
    // Control-device handles bound to this panel: opened while it was selected, or switched
    // raw mode on or read on it since. Raw mode and the reader attachment end when the last of
    // them closes; the mouse class's own open of the touch device does not count.
    volatile kernel::LONG ControlOpenCount;
    volatile kernel::LONG Gone;      // removed, or the panel stopped responding
    volatile kernel::LONG Stopping;  // set by the stop routine, stays set

    // USB transport.
    std::uint8_t DeviceDescriptor[18];
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor;  // non-paged, freed at stop
    USBD_PIPE_HANDLE InterruptPipe;
    kernel::PIRP InterruptIrp;  // reused for every interrupt transfer
    URB* InterruptUrb;          // its bulk-or-interrupt transfer block, non-paged
    std::uint8_t ReceiveBuffer[8];
    // TransferLock guards the in-flight flag, the cancel intent, whether reading is on, the
    // pending power step and the outcome of the last transfer.
    kernel::KSPIN_LOCK TransferLock;
    bool TransferInFlight;
    bool TransferCancelledOnPurpose;  // stop, power save or IOCTL_STOP_INT
    bool ReadingEnabled;              // off after a purposeful cancel until woken
    bool PoweredDown;                 // between a power save and the return to D0
    kernel::PVOID PowerStepContext;
    NTSTATUS LastTransferStatus;
    kernel::ULONG LastTransferLength;
    kernel::ULONGLONG LastTransferCompletedAt;  // interrupt time
    // The reader thread keeps one transfer going; only it starts transfers. Others wake it.
    kernel::KEVENT StopEvent;           // notification: the thread must end
    kernel::KEVENT ReadCompletedEvent;  // notification: the transfer completed
    kernel::KEVENT WakeEvent;           // synchronization: start reading again
    kernel::PKTHREAD ReaderThread;
};

// Driver-wide state shared by every panel.
struct TouchDriverState {
    volatile kernel::LONG ButtonMode;    // kButtonModeLeft or kButtonModeRightOnce
    volatile kernel::LONG TouchEnabled;  // logon gate: 0 until the utility enables touch
    // Button flag of the last delivered press (1 left, 4 right, 0 none yet); whether that
    // button is still down; and whether a long-press right click has taken over that press
    // while it was down, so the pen's own release has no button left to lift. All under
    // PressLock.
    kernel::KSPIN_LOCK PressLock;
    std::uint16_t LastPressButton;
    bool ButtonDown;
    bool PressTakenOver;
    // Copies of the sound settings, refreshed by every settings read; under SoundLock.
    kernel::KSPIN_LOCK SoundLock;
    std::int32_t Sound, SoundFrequency, SoundDuration;  // Sound: sound::kOff, kOnPress...
    // The panel (its context) whose beep last switched the speaker on, until that beep ends.
    kernel::PVOID volatile BeepOwner;
    // The panel that control-device requests act on (a PDEVICE_OBJECT); see SelectedDevice.
    kernel::PVOID volatile SelectedDevice;
    // Orders the selection against removal: the selection changes under it, and whoever acts
    // on the selected panel reads the selection and takes the panel's remove lock under it
    // (AcquireSelectedDevice). The lifecycle guards its panel and handle lists with it too.
    kernel::KSPIN_LOCK SelectionLock;
};

TouchDriverState& TouchDriver();
// Back to the state at driver load.
void ResetTouchDriverState();
kernel::PDEVICE_OBJECT SelectedDevice();
// The driver changes the selection with SelectionLock held.
void SelectDevice(kernel::PDEVICE_OBJECT device);
// An interlocked field's current value: a plain load that sees what was stored before the
// interlocked write that set it.
inline kernel::LONG InterlockedRead(volatile kernel::LONG* target) {
    return std::atomic_ref<kernel::LONG>(*const_cast<kernel::LONG*>(target))
        .load(std::memory_order_acquire);
}

// Bytes of a touch device's extension: the context, then the generic library's state.
kernel::ULONG TouchDeviceExtensionSize();
// Constructs a zeroed context in `device`'s extension, which must be
// TouchDeviceExtensionSize() bytes, records the device in it and points GenericExtension at
// the library's part.
TouchDeviceContext* CreateTouchDeviceContext(kernel::PDEVICE_OBJECT device);
inline TouchDeviceContext* TouchContext(kernel::PDEVICE_OBJECT device) {
    return static_cast<TouchDeviceContext*>(device->DeviceExtension);
}

// The first byte of the last vendor command; the assembler recognizes responses by it.
inline std::uint8_t LastCommandByte(TouchDeviceContext& d) {
    return std::atomic_ref<std::uint8_t>(d.LastCommandBytes[0]).load(std::memory_order_relaxed);
}
void SetLastCommandBytes(TouchDeviceContext& d, Bytes command);

// Settings as one consistent copy, and their replacement as a whole.
struct SettingsSnapshot {
    DeviceSettings values;
    std::uint32_t generation;
};
SettingsSnapshot ReadSettings(TouchDeviceContext& d);
std::int32_t ReadSetting(TouchDeviceContext& d, std::size_t slot);
void PublishSettings(TouchDeviceContext& d, const DeviceSettings& settings);
// The pointer path's view of the latest published settings. Only the thread that dispatches
// the panel's frames calls it, one at a time; the view stays its own until its next call.
inline PointerSettings& CurrentPointerSettings(TouchDeviceContext& d) {
    return d.PublishedPointerSettings.Latest();
}
// Stores what mapping changed in the settings of generation `generation` (its stored
// defaults), unless newer settings were published meanwhile.
void StoreMappingChanges(TouchDeviceContext& d, const DeviceSettings& mapped,
                         std::uint32_t generation);

}  // namespace nvc
