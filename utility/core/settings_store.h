// The settings store: the driver's service key in the registry as the utility reads and writes
// it. "Default" holds the common values, "USB#" + instance identifier one panel's values,
// "ENUM" the attached panels (kept by the driver host), and the Run value starts the utility at
// logon. Every subkey is opened with create-if-missing semantics; a failed registry call never
// stops the program, it leaves 0 (or the previous content) or skips the write, and the read-back
// checks turn silent failures into a result the caller reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/setting_values.h"
#include "platform/user/registry.h"
#include "utility/core/registry_access.h"
#include "utility/core/settings.h"
#include "utility/texts/text_table.h"

namespace nvc::core {

// Reg_SetDeviceInfo_Valid: the parts of a panel's subkey its mask checks, and what it finds.
inline constexpr std::int32_t kCheckCalibration = 1;  // the calibration pairs
inline constexpr std::int32_t kCheckSettings = 2;     // every other setting
inline constexpr std::int32_t kCheckedAllEqual = 1;
inline constexpr std::int32_t kCheckedPairsEqual = 0;  // only the pairs were checked
inline constexpr std::int32_t kCheckFailed = -1;       // no panel, no key, or a pair differs
inline constexpr std::int32_t kCheckedSettingDiffers = -2;

// The touch modes the settings page offers; a panel stored with another one is shown and kept
// as touch_mode::kPressReleaseMove.
constexpr bool IsOfferedTouchMode(std::int32_t mode) {
    return mode == touch_mode::kPressReleaseMove || mode == touch_mode::kPressRelease ||
           mode == touch_mode::kClick;
}

// The sliders the common settings are shown on.
enum class CommonSlider { Frequency, Duration, LongTouchTime, LongTouchArea };

// What the store needs from the main window.
class StoreHost {
  public:
    virtual ~StoreHost() = default;
    // A message box titled "Nelvacorde" with the information icon.
    virtual void ShowMessageBox(const std::string& text) = 0;
    virtual void SetStatusText(const std::string& text) = 0;  // la_status
    // Selects sound option `index` (its click handling runs).
    virtual void SelectSoundOption(std::int32_t index) = 0;
    // Sets the slider to its maximum, then to `value` clamped to its range, so its change
    // handling runs even when the value stays; gives the value the slider ends with.
    virtual std::int32_t LoadSlider(CommonSlider slider, std::int32_t value) = 0;
    // Lets pending window messages run.
    virtual void DoEvents() = 0;
};

inline constexpr std::size_t kMaxEnumEntries = 16;
inline constexpr std::size_t kEnumBufferChars = 100;
using TouchDeviceList = std::array<std::string, kMaxEnumEntries>;

class SettingsStore {
  public:
    SettingsStore(StoreHost& host, RegistryAccess& registry, PanelCollection& panels,
                  const DisplayTable& displays, const texts::Language& language);

    CommonSettings SavedCommon;
    CommonSettings EditedCommon;
    DeviceRecord Record;  // DeviceRecord: the active panel's edited settings

    // 0 on success with `key` open; a registry error code otherwise.
    user::LONG Reg_OpenServiceKey(std::string_view subkey, user::REGSAM access, user::HKEY& key);

    void Reg_GetCommonInfo();
    void Reg_SetCommonInfo();
    // Tells the driver host, which has no desktop of its own, where this session's displays
    // lie in the absolute pointer space; the store is written only when they differ from what
    // it holds. False when the store could not be written.
    bool Reg_SetDisplayRects();
    bool Reg_SetSound(std::int32_t sound, std::int32_t frequency, std::int32_t duration);

    std::int16_t Get_TouchDeviceCount();
    std::optional<TouchDeviceList> Get_TouchDeviceEnum();

    std::string GetDeviceRegKey(std::int32_t index) const;
    void Reg_GetDeviceInfo(std::int32_t index);
    std::string Reg_GetDeviceID(std::int32_t index);
    // Writes a panel's settings (from `panel`, or from the record with the regulated rectangle
    // of its display when none is given) to its subkey; false on failure. The subkey and every
    // value are taken when the call starts, and a second call while one is writing fails.
    bool Reg_SetDeviceInfo(const cDeviceInfo* panel);
    // Read-back check of the active panel's subkey against the record: `mask` of
    // kCheckCalibration and kCheckSettings; one of the kCheck... results above, negative for a
    // failure.
    std::int32_t Reg_SetDeviceInfo_Valid(std::int32_t mask);
    // Stores panel `index`'s identifier (the record's when `text` is empty); 1 on success.
    std::int32_t Reg_SetDeviceID(std::int32_t index, std::string text);
    void SaveDeviceInfo();
    void LoadDeviceInfo();

    // A REG_SZ value's text up to its first NUL; empty for anything else. `root` is "HKLM" or
    // "HKCU".
    std::string Reg_QueryString(std::string_view root, std::string_view path,
                                std::string_view name);
    // The Run value of this user (kRunRoot).
    bool SetReg_Start(std::string_view name, std::string_view data);
    bool DelReg_StartPath(std::string_view name);

    bool DeviceWriteRunning() const { return deviceWriteRunning_; }
    // What the status line says while the store cannot be read, in place of any other text;
    // empty while it can be read.
    const std::string& StoreProblemText() const { return storeProblemText_; }

  private:
    std::int32_t ReadDword(user::HKEY key, const char* name);
    void WriteDword(user::HKEY key, const char* name, std::int32_t value);
    const cDeviceInfo* ActivePanel() const;
    // Shows on the status line that the store cannot be read (`problem` non-empty), or takes
    // that away once it can; a text already shown is not set again.
    void FollowStoreState(const std::string& problem);

    StoreHost& host_;
    RegistryAccess& registry_;
    PanelCollection& panels_;
    const DisplayTable& displays_;
    texts::Language language_;
    bool deviceWriteRunning_ = false;
    std::string storeProblemText_;
};

// Auto-start flags as the Run value's text gives them: bit 0 "/mon", bit 1 "/mouse" (any case)
// among the options after the program's path; 0 for an empty text.
std::int32_t AutoStartFlagsFromRunText(std::string_view text);

}  // namespace nvc::core
