/*
 * Unit tests for the device link's frame handling, run against FakeMainWindow. They cover the byte
 * packing of cSendData, the key built from a USB instance path, the parsing of information frames,
 * model kinds, device selection and the language-dependent texts. The fixture makes one panel the
 * current device and binds a DeviceLink to the window and its manual scheduler. Each effect is
 * therefore read back from the window's recorded fields rather than from a device.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/utility/link/fake_main_window.h"
#include "utility/link/device_link.h"
#include "utility/link/link_texts.h"
#include "utility/link/send_data.h"

namespace nvc::link {
namespace {

// Widens each char to two bytes, the char and then a zero, e.g. "US" gives {'U',0,'S',0}. This is
// the UTF-16 little-endian form only for ASCII text, and every expected key here is ASCII.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

TEST(SendData, BufferKeepsLowBytesOfTheFirstSizeValues) {
    struct Case {
        std::vector<std::int32_t> source;
        std::int32_t size;
        std::vector<std::uint8_t> expected;
    };
    // Each value keeps only its low byte, so 0x155 becomes 0x55 and -1 becomes 0xFF. A size of
    // zero or less yields the single byte 0, and a size past the source stops at the source's end.
    // In every case size is stored exactly as given.
    const Case cases[] = {
        {{0x155, 2, 3}, 2, {0x55, 2}},
        {{-1, 0x1FF}, 2, {0xFF, 0xFF}},
        {{1, 2}, 5, {1, 2}},  // never beyond the source
        {{7}, 0, {0}},
        {{7}, -1, {0}},
    };
    for (const auto& c : cases) {
        cSendData data;
        data.SetBuffer(c.source, c.size);
        EXPECT_EQ(data.size, c.size);
        EXPECT_EQ(data.GetBuffer(), c.expected);
    }
    // A default-constructed cSendData also yields one zero byte.
    EXPECT_EQ(cSendData{}.GetBuffer(), std::vector<std::uint8_t>{0});
}

TEST(DeviceSelectKeyTest, InstancePartAfterTheUsbPrefixAsUtf16) {
    // Only the part after the Vid/Pid segment is kept, behind a fixed "USB#" prefix. The prefix
    // and the Vid/Pid letters match in any case, while the kept part keeps its own case.
    EXPECT_EQ(DeviceSelectKey("USB\\Vid_1a2b&Pid_0C0D\\6&2b3c&0&1"), Bytes("USB#6&2b3c&0&1"));
    EXPECT_EQ(DeviceSelectKey("usb\\VID_1A2B&PID_0c0d\\x"), Bytes("USB#x"));
    // Rejected inputs: empty input, an empty or missing instance part, another bus prefix, a
    // non-hex digit in an id, a wrong separator between the ids, and a forward slash in place of
    // the backslash.
    for (const char* bad :
         {"", "USB\\Vid_1a2b&Pid_0c0d\\", "USB\\Vid_1a2b", "HID\\Vid_1a2b&Pid_0c0d\\1",
          "USB\\Vid_1a2g&Pid_0c0d\\1", "USB\\Vid_1a2b-Pid_0c0d\\1", "USB\\Vid_1a2b&Pid_0c0d/1"}) {
        EXPECT_FALSE(DeviceSelectKey(bad)) << bad;
    }
}

class FrameProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        window.AddPanel();
        // Makes the single panel the target of every information frame in these tests.
        window.current = 0;
    }
    static std::vector<std::uint8_t> Info(std::string_view model, std::uint8_t version = 2,
                                          std::uint16_t checksum = 0x1234) {
        // Frames come from the link's own encoder, so these tests check the parsing rules rather
        // than the byte layout.
        const auto a = EncodeInformationFrame(version, checksum, model);
        return {a.begin(), a.end()};
    }
    testing::FakeMainWindow window;
    // Declared after window, so the link is built from an existing window and destroyed before it.
    DeviceLink link{window, window.scheduler};
};

TEST_F(FrameProtocol, ResistivePanelIsStoredAndMarkedAndSearchResumes) {
    // The timer is stopped first, so Enabled afterwards shows that the link restarted it.
    window.search.SetEnabled(false);
    link.Get_InformationFrame(Info("TR1234"));
    const auto& panel = window.panels[0];
    EXPECT_EQ(panel.model, "TR1234");
    EXPECT_EQ(panel.version, 2);
    EXPECT_EQ(panel.checksum, 0x1234);
    EXPECT_EQ(window.rowStatus.at(0), "yes");
    // A usable frame restarts the search with interval 1 and leaves the search mode unchanged.
    EXPECT_EQ(window.search.Interval(), 1);
    EXPECT_TRUE(window.search.Enabled());
    EXPECT_EQ(window.searchMode, SEARCH_DEFAULT);
}

TEST_F(FrameProtocol, OtherKindsStopThePanelBeingUsed) {
    for (const char* model : {"LA12XC", "TX9", ""}) {
        SCOPED_TRACE(model);
        window.active = 0;
        window.panels[0].model = "TR1";  // an empty name must not borrow the active panel's kind
        window.searchMode = SEARCH_DEFAULT;
        link.Get_InformationFrame(Info(model));
        // Names other than the TR ones, the empty name included, switch the search mode to
        // SEARCH_GET_INFO_FAIL and set the retry count to 4. No row is marked.
        EXPECT_EQ(window.searchMode, SEARCH_GET_INFO_FAIL);
        EXPECT_EQ(window.panels[0].retry, 4);
        EXPECT_TRUE(window.rowStatus.empty());
    }
}

TEST_F(FrameProtocol, TheRowIsFoundByTheCurrentPanelsKeyNotByItsPosition) {
    // The current panel's row is listed first, a dropped panel's row second.
    window.AddPanel();
    // Row 0 holds panel 1's key and row 2 holds panel 0's, so marking by index would mark the
    // wrong row.
    window.rowKeys = {window.panels[1].key, "dropped", window.panels[0].key};
    window.current = 1;
    link.Get_InformationFrame(Info("tr1"));
    EXPECT_EQ(window.rowStatus, (std::vector<std::string>{"yes", "", ""}));

    window.rowStatus.clear();
    window.rowKeys = {"other"};
    // With no row holding the key, the panel is still stored and the search still resumes; only
    // the row mark is skipped.
    link.Get_InformationFrame(Info("tr1"));
    EXPECT_EQ(window.panels[1].model, "tr1");
    EXPECT_TRUE(window.rowStatus.empty()) << "no row of its own";
    EXPECT_EQ(window.search.Interval(), 1);
}

// Discovery waits with its timer stopped; a frame it cannot use must not end it for good.
TEST_F(FrameProtocol, EveryFrameItCannotUseStillResumesTheSearch) {
    // Checks that the link re-enabled the timer with interval 10. It then stops the timer and sets
    // another interval, so the next check cannot pass on leftover state.
    const auto resumed = [this] {
        const bool on = window.search.Enabled() && window.search.Interval() == 10;
        window.search.SetEnabled(false);
        window.search.SetInterval(800);
        return on;
    };
    window.search.SetEnabled(false);
    auto frame = Info("TR1");
    frame.resize(10);
    link.Get_InformationFrame(frame);
    // The label shows the length as two digits: 10 stays "10" and 1 becomes "01".
    EXPECT_EQ(window.label, "Length is wrong..(10)");
    EXPECT_EQ(window.panels[0].version, 0);
    EXPECT_TRUE(resumed()) << "short frame";
    frame.resize(1);
    link.Get_InformationFrame(frame);
    EXPECT_EQ(window.label, "Length is wrong..(01)");
    EXPECT_TRUE(resumed()) << "one byte";

    // With no current panel nothing is stored and no box is shown, yet the search still resumes.
    window.current = -1;
    link.Get_InformationFrame(Info("TR1"));
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.panels[0].version, 0);
    EXPECT_TRUE(resumed()) << "no current panel";

    window.current = 0;
    // A failed store shows the list-mismatch message.
    window.storeFails = true;
    link.Get_InformationFrame(Info("TR1"));
    EXPECT_EQ(window.boxes, std::vector<std::string>{"List and Collection is not same.."});
    EXPECT_TRUE(resumed()) << "no record";

    // With no panels at all, the unknown-device message is shown and the search mode becomes
    // SEARCH_GET_DEVICE_CONFIG.
    window.panels.clear();
    link.Get_InformationFrame(Info("TR1"));
    EXPECT_EQ(window.boxes.back(), "Found the unknown device.");
    EXPECT_EQ(window.searchMode, SEARCH_GET_DEVICE_CONFIG);
    EXPECT_TRUE(resumed()) << "no panels";
}

TEST_F(FrameProtocol, ModelKindOfTheActivePanelWhenNoNameIsGiven) {
    // A given name is classified directly and in any case. An empty name falls back to the active
    // panel's model, and gives 0 when there is no active panel or its model is empty.
    EXPECT_EQ(link.ModelKind("la12xr"), 2);
    EXPECT_EQ(link.ModelKind("LA12XC"), 1);
    EXPECT_EQ(link.ModelKind(""), 0) << "no active panel";
    window.active = 0;
    window.panels[0].model = "TR";
    EXPECT_EQ(link.ModelKind(""), 2);
    window.panels[0].model = "";
    EXPECT_EQ(link.ModelKind(""), 0);
}

TEST_F(FrameProtocol, SelectOutsideTheCollectionSucceedsAndABadPathFails) {
    // An index outside the panels returns 0. A hardware path that cannot form a key returns -1 and
    // leaves no write handle.
    EXPECT_EQ(link.Set_DeviceSelectFrame(-1), 0);
    EXPECT_EQ(link.Set_DeviceSelectFrame(1), 0);
    window.panels[0].hw = "USB\\short";
    EXPECT_EQ(link.Set_DeviceSelectFrame(0), -1);
    EXPECT_EQ(link.WriteHandle(), nullptr);
}

// The no-answer status follows the language rule; the list and unknown-panel messages come from
// the user's table even on a Korean system.
TEST(LinkTexts, ByLanguage) {
    struct Case {
        texts::Language lang;
        const char* noResponse;
        const char* unknownDevice;
    };
    // Each pair is {system, user}. A system value of 0x0412 gives the built-in no-response text
    // without a final period, whatever the user value. Otherwise the user's table decides, and
    // with user 0x0412 that table stores the text with a period. The unknown-device text follows
    // the user value alone.
    const Case cases[] = {
        {{0x0409, 0x0409}, "No Response from Touch Device.", "Found the unknown device."},
        {{0x0412, 0x0409}, "터치장치로부터 응답이 없음", "Found the unknown device."},
        {{0x0412, 0x0412}, "터치장치로부터 응답이 없음", "알 수 없는 장치가 발견되었습니다."},
        {{0x0409, 0x0412}, "터치장치로부터 응답이 없음.", "알 수 없는 장치가 발견되었습니다."},
        {{0x0409, 0x0407}, "Keine Antwort vom Tastgerät", "Unbekanntes Gerät gefunden."},
        {{0x0409, 0x040C},
         "Aucune réponse depuis le dispositif tactile.",
         "Dispositif inconnu détecté."},
        {{0x0411, 0x0411}, "タッチデバイス無し", "不明なデバイスが見つかりました。"},
        {{0x0409, 0x0804}, "触摸装置没有回应", "发现未知设备。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noResponse);
        EXPECT_EQ(NoResponseText(c.lang), c.noResponse);
        EXPECT_EQ(UnknownDeviceText(c.lang), c.unknownDevice);
    }
    // The list-mismatch text also ignores the system value.
    EXPECT_EQ(ListMismatchText({0x0412, 0x0409}), "List and Collection is not same..");
}

}  // namespace
}  // namespace nvc::link
