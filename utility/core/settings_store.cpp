/*
 * Moves the utility's settings between the service key under HKEY_LOCAL_MACHINE and the in-memory
 * copies. Common values go between the Default subkey and SavedCommon or EditedCommon. Each
 * panel's subkey, named from its instance path, fills that panel's cDeviceInfo, and SaveDeviceInfo
 * and LoadDeviceInfo copy between the active panel and Record. Every key handle is opened through
 * Reg_OpenServiceKey, which also keeps the host's status line in step with the store's state.
 * Device writes take their rectangle from the display table, can be read back against Record with
 * Reg_SetDeviceInfo_Valid, and refuse to start while another is pumping events.
 */
#include "utility/core/settings_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/pointer_space.h"
#include "common/registry_names.h"
#include "common/status.h"
#include "utility/core/command_line.h"
#include "utility/core/core_texts.h"

namespace nvc::core {

using namespace nvc::user;

namespace {

// An empty subkey names the service key itself, which is how Reg_SetDisplayRects opens it.
std::string ServicePath(std::string_view subkey) {
    return std::string(kServiceKeyPath) + std::string(subkey);
}

std::string ShellServicePath(std::string_view subkey, std::string_view value) {
    // The full-path form the shell calls take: "HKLM\\", the service path, a backslash, then the
    // value name.
    return "HKLM\\" + ServicePath(subkey) + "\\" + std::string(value);
}

// "USB#" followed by the instance path from its 23rd character on.
std::string DeviceSubkeyName(const std::string& path) {
    // Anything but a panel's instance path names no panel's subkey.
    if (!IsPanelInstancePath(path)) return {};
    // An empty result is what callers test to reject a panel as having no valid ID.
    return std::string(kDeviceSubkeyPrefix) + path.substr(kInstancePrefixLength);
}

std::string CalibName(char axis, std::size_t i) {
    // ('X', 3) gives "CalibX3"; with i from 0 to 24 the names run from CalibX0 to CalibX24.
    return std::string("Calib") + axis + std::to_string(i);
}

// The values of one panel's subkey, in the order they are written.
struct DeviceValues {
    std::int32_t TouchMode, OffsetX, OffsetY, ScrMaxResX, ScrMaxResY, uOffsetX, uOffsetY;
    CalibArray CalibX, CalibY;
    std::int32_t Rotation, DisplayDevice, CalibMode;
};

// The braced lists are positional and must follow DeviceValues' member order; most members share
// one type, so a swap would still compile and store values under the wrong names.
DeviceValues ValuesOf(const cDeviceInfo& p) {
    return {
        p.TouchMode, p.OffsetX, p.OffsetY, p.ScrMaxResX_Mickey, p.ScrMaxResY_Mickey, p.uOffsetX,
        p.uOffsetY,  p.CalibX,  p.CalibY,  p.Rotation,          p.DispDevice,        p.CalibMode};
}

DeviceValues ValuesOf(const DeviceRecord& r) {
    return {r.TouchMode, r.OffsetX, r.OffsetY, r.ScrMaxResX, r.ScrMaxResY,    r.uOffsetX,
            r.uOffsetY,  r.CalibX,  r.CalibY,  r.Rotation,   r.DisplayDevice, r.CalibMode};
}

std::string TextOf(const registry::Value& value) {
    // Any other type, such as binary or DWORD, reads as empty text.
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return {};
    std::string text(value.data.begin(), value.data.end());
    // Stored strings usually carry their terminating NUL in the data; cutting at the first NUL
    // drops it and anything after it.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

class ScopedFlag {
  public:
    // Sets the flag for the object's lifetime and clears it on every way out of the scope, early
    // returns included.
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

  private:
    bool& flag_;
};

}  // namespace

bool SameStoredValues(const CommonSettings& a, const CommonSettings& b) {
    // AutoStartFlags is the one field left out; the defaulted == on CommonSettings would compare
    // it too.
    return a.DblTime == b.DblTime && a.DblWidth == b.DblWidth && a.DblHeight == b.DblHeight &&
           a.Sound == b.Sound && a.SoundFrequency == b.SoundFrequency &&
           a.SoundDuration == b.SoundDuration && a.LogonSecurity == b.LogonSecurity &&
           a.LongP_RClick == b.LongP_RClick && a.LongP_Time == b.LongP_Time &&
           a.LongP_Area == b.LongP_Area;
}

std::int32_t AutoStartFlagsFromRunText(std::string_view text) {
    text = Trim(text);
    // The options follow the program's path: one in quotation marks ends at the closing mark,
    // any other at the first blank. A folder such as "/home/monica" is no option.
    std::string_view options;
    // A quoted path whose closing mark never comes leaves options empty.
    if (text.starts_with('"')) {
        const auto close = text.find('"', 1);
        if (close != std::string_view::npos) options = text.substr(close + 1);
    } else if (const auto blank = text.find(' '); blank != std::string_view::npos) {
        options = text.substr(blank);
    }
    // Example: "\"C:\\My Tools\\t.exe\" /mon /mouse" gives options " /mon /mouse" and flags 3; an
    // unquoted path with no blank gives no options and flags 0.
    std::int32_t flags = 0;
    if (ContainsNoCase(options, kOptionMon)) flags |= 1;
    if (ContainsNoCase(options, kOptionMouse)) flags |= 2;
    return flags;
}

SettingsStore::SettingsStore(StoreHost& host, RegistryAccess& registry, PanelCollection& panels,
                             const DisplayTable& displays, const texts::Language& language)
    : host_(host), registry_(registry), panels_(panels), displays_(displays), language_(language) {}

LONG SettingsStore::Reg_OpenServiceKey(std::string_view subkey, REGSAM access, HKEY& key) {
    key = nullptr;
    // CreateKey, not OpenKey: even a read creates the subkey when it is missing. The handle is
    // cleared first so a failed open leaves no stale handle.
    const LONG status = registry_.CreateKey(ServicePath(subkey), access, key);
    // Every read starts here, so the status line follows the store's state from the first
    // read at load to the discovery's polling.
    FollowStoreState(status == ERROR_SUCCESS ? std::string() : registry_.StoreProblem());
    return status;
}

void SettingsStore::FollowStoreState(const std::string& problem) {
    // Compared with the last store text, not with the host's line, so status texts set elsewhere,
    // such as the calibration notice, stand until the store's own state changes.
    const std::string text = problem.empty() ? std::string() : StoreUnreadableText(problem);
    if (text == storeProblemText_) return;
    storeProblemText_ = text;
    host_.SetStatusText(text);
}

std::int32_t SettingsStore::ReadDword(HKEY key, const char* name) {
    // A 4-byte slot that starts at 0: a missing value, or one too long for the slot, leaves 0.
    std::uint8_t slot[4] = {};
    DWORD size = sizeof slot;
    DWORD type = 0;
    // The status and the type are not checked: a value of up to 4 bytes of any type is taken as
    // its raw bytes, and a 2-byte value 0x34 0x12 reads as 0x1234 in little-endian byte order.
    registry_.QueryValue(key, name, &type, slot, &size);
    std::int32_t value = 0;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

void SettingsStore::WriteDword(HKEY key, const char* name, std::int32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    // The status is dropped, so a failed value write never reaches the callers.
    registry_.SetValue(key, name, REG_DWORD, bytes, sizeof bytes);
}

void SettingsStore::Reg_GetCommonInfo() {
    // Sized and filled in kCommonValueNames' order; the structured binding below assumes that
    // order and fails to compile unless there are ten names.
    std::array<std::int32_t, kCommonValueNames.size()> read{};
    HKEY key = nullptr;
    if (Reg_OpenServiceKey(kDefaultSubkey, KEY_READ, key) != ERROR_SUCCESS) {
        // After the message the zeros still go through the steps below, so SavedCommon and the
        // sliders are loaded with zeros.
        host_.ShowMessageBox(NoTouchInfoText(language_));
    } else {
        for (std::size_t i = 0; i < read.size(); ++i)
            read[i] = ReadDword(key, std::string(kCommonValueNames[i]).c_str());
        registry_.Close(key);
    }
    const auto& [dblTime, dblWidth, dblHeight, sound, frequency, duration, logonSecurity,
                 longRClick, longTime, longArea] = read;
    SavedCommon.DblTime = dblTime;
    SavedCommon.DblWidth = dblWidth;
    SavedCommon.DblHeight = dblHeight;
    // A negative value names no option: it reads as no sound.
    SavedCommon.Sound = sound < 0 ? sound::kOff : sound % (sound::kOnRelease + 1);
    host_.SelectSoundOption(SavedCommon.Sound);
    // SavedCommon keeps what LoadSlider returns, not the raw value read.
    SavedCommon.SoundFrequency = host_.LoadSlider(CommonSlider::Frequency, frequency);
    SavedCommon.SoundDuration = host_.LoadSlider(CommonSlider::Duration, duration);
    // Kept as read: Apply writes it back unchanged, and the driver gates on any non-zero value.
    SavedCommon.LogonSecurity = logonSecurity;
    // Unlike frequency and duration, the long-touch values are kept as read and LoadSlider's
    // return is not used.
    host_.LoadSlider(CommonSlider::LongTouchTime, longTime);
    host_.LoadSlider(CommonSlider::LongTouchArea, longArea);
    SavedCommon.LongP_RClick = longRClick;
    SavedCommon.LongP_Time = longTime;
    SavedCommon.LongP_Area = longArea;
}

void SettingsStore::Reg_SetCommonInfo() {
    HKEY key = nullptr;
    if (Reg_OpenServiceKey(kDefaultSubkey, KEY_WRITE, key) != ERROR_SUCCESS) return;
    const CommonSettings& e = EditedCommon;
    // Same order as kCommonValueNames and the binding in Reg_GetCommonInfo; AutoStartFlags is not
    // written here.
    const std::array<std::int32_t, kCommonValueNames.size()> values = {
        e.DblTime,       e.DblWidth,      e.DblHeight,    e.Sound,      e.SoundFrequency,
        e.SoundDuration, e.LogonSecurity, e.LongP_RClick, e.LongP_Time, e.LongP_Area};
    for (std::size_t i = 0; i < values.size(); ++i)
        WriteDword(key, std::string(kCommonValueNames[i]).c_str(), values[i]);
    // Flushed after all ten writes; Reg_SetSound only closes its key.
    registry_.Flush(key);
    registry_.Close(key);
}

bool SettingsStore::Reg_SetSound(std::int32_t sound, std::int32_t frequency,
                                 std::int32_t duration) {
    HKEY key = nullptr;
    if (Reg_OpenServiceKey(kDefaultSubkey, KEY_WRITE, key) != ERROR_SUCCESS) return false;
    // Writes the three sound values straight from the arguments, leaving EditedCommon as it is;
    // true reports only that the key opened.
    WriteDword(key, "Sound", sound);
    WriteDword(key, "SoundFrequency", frequency);
    WriteDword(key, "SoundDuration", duration);
    registry_.Close(key);
    return true;
}

std::int16_t SettingsStore::Get_TouchDeviceCount() {
    HKEY key = nullptr;
    if (Reg_OpenServiceKey(kEnumSubkey, KEY_READ, key) != ERROR_SUCCESS) return 0;
    const std::int32_t count = ReadDword(key, std::string(kEnumCountValue).c_str());
    registry_.Close(key);
    // A missing count reads as 0; the 32-bit value is cut to 16 bits.
    return static_cast<std::int16_t>(count);
}

std::optional<TouchDeviceList> SettingsStore::Get_TouchDeviceEnum() {
    HKEY key = nullptr;
    if (Reg_OpenServiceKey(kEnumSubkey, KEY_READ, key) != ERROR_SUCCESS) return std::nullopt;
    // Opens the Enum key a second time while this handle is still open.
    const std::int16_t n = Get_TouchDeviceCount();
    TouchDeviceList list;
    // The value names are the indices "0", "1" and so on, and no more than kMaxEnumEntries are
    // read however large the count.
    for (std::int32_t i = 0; i < n && static_cast<std::size_t>(i) < kMaxEnumEntries; ++i) {
        // A read that fails or does not fit leaves the blanks, and the entry is skipped.
        std::array<char, kEnumBufferChars> buffer;
        buffer.fill(' ');
        DWORD size = kEnumBufferChars;
        DWORD type = 0;
        registry_.QueryValue(key, std::to_string(i).c_str(), &type,
                             reinterpret_cast<BYTE*>(buffer.data()), &size);
        // A first byte below '0', whether a blank left by a failed read, a NUL or punctuation,
        // skips the entry and its slot stays as constructed.
        if (static_cast<unsigned char>(buffer[0]) < '0') continue;
        std::string entry;
        // Copies up to the first NUL or blank, so an entry ends at an embedded space.
        for (const char c : buffer) {
            if (c == '\0' || c == ' ') break;
            entry += c;
        }
        list[static_cast<std::size_t>(i)] = std::move(entry);
    }
    registry_.Close(key);
    // Checked after the close so the key is closed in every case; a count of zero or less gives
    // nullopt, like a failed open.
    if (n <= 0) return std::nullopt;
    return list;
}

std::string SettingsStore::GetDeviceRegKey(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.items.size()) return {};
    // Empty when the index is outside the list or the path is not a panel instance path.
    return DeviceSubkeyName(panels_.items[static_cast<std::size_t>(index)].HwInputString);
}

void SettingsStore::Reg_GetDeviceInfo(std::int32_t index) {
    const std::string name = GetDeviceRegKey(index);
    if (name.empty()) {
        host_.ShowMessageBox(LoadInvalidIdText(language_));
        return;
    }
    HKEY key = nullptr;
    // A failed open returns without a message and leaves the panel's values untouched.
    if (Reg_OpenServiceKey(name, KEY_READ, key) != ERROR_SUCCESS) return;
    // The index was already bounds-checked through GetDeviceRegKey.
    cDeviceInfo& panel = panels_.items[static_cast<std::size_t>(index)];
    for (std::size_t i = 0; i < kCalibPairs; ++i) {
        panel.CalibX[i] = ReadDword(key, CalibName('X', i).c_str());
        panel.CalibY[i] = ReadDword(key, CalibName('Y', i).c_str());
    }
    panel.OffsetX = ReadDword(key, "OffsetX");
    panel.OffsetY = ReadDword(key, "OffsetY");
    panel.uOffsetX = ReadDword(key, "uOffsetX");
    panel.uOffsetY = ReadDword(key, "uOffsetY");
    const std::int32_t touchMode = ReadDword(key, "TouchMode");
    const std::int32_t scrMaxResX = ReadDword(key, "ScrMaxResX");
    const std::int32_t scrMaxResY = ReadDword(key, "ScrMaxResY");
    const std::int32_t rotation = ReadDword(key, "Rotation");
    const std::int32_t displayDevice = ReadDword(key, "DisplayDevice");
    panel.CalibMode = ReadDword(key, "CalibMode");

    // Calibration counts as done only when CalibMode is not kNone and the second X point is
    // non-zero; a zero CalibX[1] asks for calibration whatever the mode says.
    if (panel.CalibMode != calib_mode::kNone && panel.CalibX[1] != 0)
        host_.SetStatusText("");
    else
        host_.SetStatusText(CalibrationNeededText(language_));
    // A touch mode that is not offered falls back to press-release-move.
    panel.TouchMode = IsOfferedTouchMode(touchMode) ? touchMode : touch_mode::kPressReleaseMove;
    panel.ScrMaxResX_Mickey = scrMaxResX;
    panel.ScrMaxResY_Mickey = scrMaxResY;
    panel.Rotation = rotation;
    // Read through the full-path call, apart from the key opened here.
    panel.ID = Reg_GetDeviceID(index);
    // An index that names no display, below the table as well as past it, is the first one.
    panel.DispDevice =
        displayDevice >= 0 && displayDevice < displays_.DisplayCount ? displayDevice : 0;
    registry_.Close(key);
}

std::string SettingsStore::Reg_GetDeviceID(std::int32_t index) {
    const std::string name = GetDeviceRegKey(index);
    if (name.empty()) {
        // A fixed text here, where the other invalid-ID messages take the language.
        host_.ShowMessageBox(std::string(kInvalidIdText));
        return {};
    }
    registry::Value value;
    if (registry_.ShellRead(ShellServicePath(name, kDeviceIdValue), value) != ERROR_SUCCESS)
        return {};
    return TextOf(value);
}

const cDeviceInfo* SettingsStore::ActivePanel() const {
    if (!panels_.IsActiveDeviceValid()) return nullptr;
    return &panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)];
}

bool SettingsStore::Reg_SetDeviceInfo(const cDeviceInfo* panel) {
    // With a null panel, Record is written for the active panel with the rectangle from the
    // display table; with a panel given, that panel's stored values are written as they are.
    // Either way an active panel must exist.
    if (!panels_.IsActiveDeviceValid()) return false;
    // Window messages run between the pairs below: one of them may start another write,
    // remove the panel or change the record. This write keeps what it was given now.
    if (deviceWriteRunning_) return false;
    // ActivePanel cannot be null here because the active index was checked above. The subkey is
    // named from the target's HwInputString, not Record's.
    const cDeviceInfo& target = panel ? *panel : *ActivePanel();
    const std::string name = DeviceSubkeyName(target.HwInputString);
    if (name.empty()) return false;
    DeviceValues values{};
    if (panel) {
        values = ValuesOf(*panel);
    } else {
        const auto d = Record.DisplayDevice;
        // Checked against the table's capacity kMaxDisplays, not DisplayCount.
        if (d < 0 || d >= static_cast<std::int32_t>(DisplayTable::kMaxDisplays)) return false;
        const Rect& r = displays_.RegulatedRect[static_cast<std::size_t>(d)];
        // Record itself takes the rectangle, so a later Reg_SetDeviceInfo_Valid compares against
        // what is written now; right and bottom go to the ScrMaxRes fields.
        Record.OffsetX = r.left;
        Record.OffsetY = r.top;
        Record.ScrMaxResX = r.right;
        Record.ScrMaxResY = r.bottom;
        values = ValuesOf(Record);
    }
    // Set only after the early checks, so a refused call never blocks the next one; a failed open
    // below clears it through the destructor.
    ScopedFlag running(deviceWriteRunning_);
    HKEY key = nullptr;
    if (Reg_OpenServiceKey(name, KEY_WRITE, key) != ERROR_SUCCESS) return false;
    WriteDword(key, "TouchMode", values.TouchMode);
    WriteDword(key, "OffsetX", values.OffsetX);
    WriteDword(key, "OffsetY", values.OffsetY);
    WriteDword(key, "ScrMaxResX", values.ScrMaxResX);
    WriteDword(key, "ScrMaxResY", values.ScrMaxResY);
    WriteDword(key, "uOffsetX", values.uOffsetX);
    WriteDword(key, "uOffsetY", values.uOffsetY);
    for (std::size_t i = 0; i < kCalibPairs; ++i) {
        WriteDword(key, CalibName('X', i).c_str(), values.CalibX[i]);
        WriteDword(key, CalibName('Y', i).c_str(), values.CalibY[i]);
        // Runs once per calibration pair, 25 times per write; these are the points where another
        // handler can run inside this write.
        host_.DoEvents();
    }
    WriteDword(key, "Rotation", values.Rotation);
    WriteDword(key, "DisplayDevice", values.DisplayDevice);
    WriteDword(key, "CalibMode", values.CalibMode);
    registry_.Flush(key);
    registry_.Close(key);
    return true;
}

bool SettingsStore::Reg_SetDisplayRects() {
    // Only the first DisplayCount rectangles are encoded.
    std::vector<UnitRect> displays;
    for (std::int16_t i = 0; i < displays_.DisplayCount; ++i) {
        const Rect& r = displays_.RegulatedRect[static_cast<std::size_t>(i)];
        displays.push_back({r.left, r.top, r.right, r.bottom});
    }
    const std::vector<std::uint8_t> bytes = EncodeDisplayRects(displays);
    HKEY key = nullptr;
    // KEY_ALL_ACCESS because the same handle is read for comparison and then written.
    if (Reg_OpenServiceKey({}, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) return false;
    const std::string name(kDisplayRectsValue);
    // One byte more than needed: a longer stored value then reads as different.
    std::vector<std::uint8_t> stored(bytes.size() + 1);
    DWORD size = static_cast<DWORD>(stored.size());
    DWORD type = 0;
    const bool same =
        registry_.QueryValue(key, name.c_str(), &type, stored.data(), &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size == bytes.size() &&
        std::equal(bytes.begin(), bytes.end(), stored.begin());
    // An unchanged table is not rewritten and still counts as written.
    const bool written =
        same || registry_.SetValue(key, name.c_str(), REG_BINARY, bytes.data(),
                                   static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    registry_.Close(key);
    return written;
}

// The mask chooses which groups to compare with Record. Calibration mismatch gives kCheckFailed
// whatever the settings say; matching pairs with one differing offset give kCheckedSettingDiffers;
// a mask of 0 gives kCheckedPairsEqual after only the open.
std::int32_t SettingsStore::Reg_SetDeviceInfo_Valid(std::int32_t mask) {
    if (!panels_.IsActiveDeviceValid()) return kCheckFailed;
    const std::string name = GetDeviceRegKey(panels_.mActiveDevice);
    if (name.empty()) return kCheckFailed;
    HKEY key = nullptr;
    // A key that cannot be read back proves nothing was stored.
    if (Reg_OpenServiceKey(name, KEY_READ, key) != ERROR_SUCCESS) return kCheckFailed;
    std::int32_t result = kCheckedPairsEqual;
    if (mask & kCheckCalibration) {
        for (std::size_t i = 0; i < kCalibPairs; ++i) {
            // The first differing pair closes the key and returns at once.
            if (ReadDword(key, CalibName('X', i).c_str()) != Record.CalibX[i] ||
                ReadDword(key, CalibName('Y', i).c_str()) != Record.CalibY[i]) {
                registry_.Close(key);
                return kCheckFailed;
            }
        }
    }
    if (mask & kCheckSettings) {
        // The && chain stops reading at the first value that differs.
        const bool same = ReadDword(key, "OffsetX") == Record.OffsetX &&
                          ReadDword(key, "OffsetY") == Record.OffsetY &&
                          ReadDword(key, "uOffsetX") == Record.uOffsetX &&
                          ReadDword(key, "uOffsetY") == Record.uOffsetY &&
                          ReadDword(key, "TouchMode") == Record.TouchMode &&
                          ReadDword(key, "ScrMaxResX") == Record.ScrMaxResX &&
                          ReadDword(key, "ScrMaxResY") == Record.ScrMaxResY &&
                          ReadDword(key, "Rotation") == Record.Rotation &&
                          ReadDword(key, "DisplayDevice") == Record.DisplayDevice &&
                          ReadDword(key, "CalibMode") == Record.CalibMode;
        // Without kCheckSettings the result stays kCheckedPairsEqual.
        result = same ? kCheckedAllEqual : kCheckedSettingDiffers;
    }
    registry_.Close(key);
    return result;
}

std::int32_t SettingsStore::Reg_SetDeviceID(std::int32_t index, std::string text) {
    const std::string name = GetDeviceRegKey(index);
    if (name.empty()) {
        host_.ShowMessageBox(SaveInvalidIdText(language_));
        return 0;
    }
    // An empty text writes Record.ID instead.
    if (text.empty()) text = Record.ID;
    // 1 when the write succeeds, 0 when it fails or the ID is invalid.
    return registry_.ShellWrite(ShellServicePath(name, kDeviceIdValue), text) == ERROR_SUCCESS ? 1
                                                                                               : 0;
}

// Copies Record into the active panel, mapping ScrMaxRes to the _Mickey fields and DisplayDevice
// to DispDevice; DeviceKey and RetryCount are left alone. Without a valid active panel nothing
// changes.
void SettingsStore::SaveDeviceInfo() {
    if (!panels_.IsActiveDeviceValid()) return;
    cDeviceInfo& p = panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)];
    const DeviceRecord& r = Record;
    p.Version = r.Version;
    p.CheckSum = r.CheckSum;
    p.ModelName = r.ModelName;
    p.CalibX = r.CalibX;
    p.CalibY = r.CalibY;
    p.DispDevice = r.DisplayDevice;
    p.Rotation = r.Rotation;
    p.CalibMode = r.CalibMode;
    p.uOffsetX = r.uOffsetX;
    p.uOffsetY = r.uOffsetY;
    p.TouchMode = r.TouchMode;
    p.OffsetX = r.OffsetX;
    p.OffsetY = r.OffsetY;
    p.ScrMaxResX_Mickey = r.ScrMaxResX;
    p.ScrMaxResY_Mickey = r.ScrMaxResY;
    p.ScrMaxResX_Pixel = r.ScrMaxResX_Pixel;
    p.ScrMaxResY_Pixel = r.ScrMaxResY_Pixel;
    p.HwInputString = r.HwInputString;
    p.ID = r.ID;
}

// The reverse of SaveDeviceInfo; without a valid active panel Record keeps its previous values.
void SettingsStore::LoadDeviceInfo() {
    if (!panels_.IsActiveDeviceValid()) return;
    const cDeviceInfo& p = panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)];
    DeviceRecord& r = Record;
    r.Version = p.Version;
    r.CheckSum = p.CheckSum;
    r.ModelName = p.ModelName;
    r.CalibX = p.CalibX;
    r.CalibY = p.CalibY;
    r.DisplayDevice = p.DispDevice;
    r.Rotation = p.Rotation;
    r.CalibMode = p.CalibMode;
    r.uOffsetX = p.uOffsetX;
    r.uOffsetY = p.uOffsetY;
    r.TouchMode = p.TouchMode;
    r.OffsetX = p.OffsetX;
    r.OffsetY = p.OffsetY;
    r.ScrMaxResX = p.ScrMaxResX_Mickey;
    r.ScrMaxResY = p.ScrMaxResY_Mickey;
    r.ScrMaxResX_Pixel = p.ScrMaxResX_Pixel;
    r.ScrMaxResY_Pixel = p.ScrMaxResY_Pixel;
    r.HwInputString = p.HwInputString;
    r.ID = p.ID;
}

std::string SettingsStore::Reg_QueryString(std::string_view root, std::string_view path,
                                           std::string_view name) {
    registry::Value value;
    // The parts are joined as given: ("HKLM", "Software\\X", "Path") becomes
    // "HKLM\\Software\\X\\Path".
    const std::string full =
        std::string(root) + "\\" + std::string(path) + "\\" + std::string(name);
    // Only REG_SZ is accepted here, where TextOf also takes REG_EXPAND_SZ.
    if (registry_.ShellRead(full, value) != ERROR_SUCCESS || value.type != REG_SZ) return {};
    std::string text(value.data.begin(), value.data.end());
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

bool SettingsStore::SetReg_Start(std::string_view name, std::string_view data) {
    // RunValuePath gives the full path of the named Run value, and the command line is stored
    // there as REG_SZ.
    return registry_.ShellWrite(RunValuePath(name), data) == ERROR_SUCCESS;
}

bool SettingsStore::DelReg_StartPath(std::string_view name) {
    return registry_.ShellDelete(RunValuePath(name)) == ERROR_SUCCESS;
}

}  // namespace nvc::core
