/*
 * Turns two fixed tables of rows, one for the main window and one for the tray menu, into pairs of
 * control name and caption for a Language. Both go through one template that keeps the rows' order
 * and leaves out rows with nothing to set. On a Korean system a row's built-in Korean text wins.
 * Otherwise, or when that text is empty, the row's table number is looked up through TableText,
 * and a row with no number is left out.
 */
#include "utility/texts/captions.h"

#include <array>

namespace nvc::texts {
namespace {

// A caption: prefix + (Korean text on a Korean system, else table text `number`, joined with
// ", " to table text `second` when there is one) + suffix. A row without a Korean text takes the
// table's text on every system; a row without a number keeps the control's own caption off a
// Korean system.
struct Row {
    std::string_view control;
    std::string_view korean;
    // 0 marks a row with no table text.
    std::uint16_t number = 0;
    std::string_view prefix = {};
    std::string_view suffix = {};
    // 0 means no second text; only Opt_TouchMode(3) has one.
    std::uint16_t second = 0;
};

// Numbers may repeat where controls share a text, as 114 does for cb_ButtonWindow and
// cb_Cursor(0).
constexpr std::array kMainWindowRows{
    Row{"fra_LongTouch", "길게 누르기 설정"},
    Row{"chk_RightClick", "오른쪽 버튼 클릭"},
    Row{"cb_longtouchDefault", "초기값"},
    Row{"la_longtouchDur(0)", "지연"},
    Row{"la_longtouchArea", "영역"},
    Row{"fra_info", "터치스크린 정보", 101},
    Row{"la_active", "활성화", 102, "", ":"},
    Row{"cb_change", "변경", 103},
    Row{"cb_setid", "식별자", 104},
    Row{"la_support", "저항타입지원", 105},
    Row{"cb_Ok(1)", "적용", 106},
    Row{"cb_Ok(2)", "닫기", 107},
    Row{"Tab_Menu_Page(0)", "정보", 108},
    Row{"Tab_Menu_Page(1)", "설정", 109},
    Row{"Tab_Menu_Page(2)", "커서", 110},
    Row{"Tab_Menu_Page(3)", "사운드 && 그리기", 111},
    Row{"Tab_Menu_Page(4)", "디스플레이", 112},
    Row{"fra_ButtonWindow", "버튼선택 창", 113},
    Row{"cb_ButtonWindow", "보이기", 114},
    Row{"chk_btnAutoStart", "부팅후 자동시작", 116},
    Row{"cb_DblClick", "더블클릭", 117},
    Row{"cb_Calib", "교정", 118},
    Row{"cb_Drawing", "그리기", 181},
    Row{"fra_findoffset", "미세한 조정", 120},
    Row{"fra_TouchMode", "터치마우스 이벤트모드", 121},
    Row{"Opt_TouchMode(2)", "누르기, 이동, 놓기", 122, "#&1 - "},
    Row{"Opt_TouchMode(3)", "누르기, 놓기", 175, "#2 - ", "", 178},
    Row{"Opt_TouchMode(5)", "버튼모드(클릭)", 123, "#3 - "},
    Row{"fra_etc", "기타", 125},
    Row{"chk_ShowTray", "트레이 영역에 아이콘 표시", 126},
    Row{"fra_cursor", "커서", 177},
    Row{"cb_Cursor(0)", "보이기", 114},
    Row{"cb_Cursor(1)", "숨기기", 115},
    Row{"fra_soundact", "동작선택", 130},
    Row{"Opt_Sound(0)", "사운드없음", 131},
    Row{"Opt_Sound(1)", "누르기", 175},
    Row{"Opt_Sound(2)", "놓기", 178},
    Row{"fra_soundadv", "고급설정", 132},
    Row{"la_soundadv(0)", "주파수", 133},
    Row{"la_soundadv(1)", "길이", 134},
    Row{"cb_SoundDefault", "기본설정값", 135},
    Row{"fra_display", "터치장치가 있는 모니터 선택", 136},
    Row{"la_display(0)", "디스플레이", 180, "", ":"},
    Row{"la_display(1)", "스크린 해상도", 137, "", ":"},
    Row{"la_display(2)", "스크린 색상", 138, "", ":"},
    Row{"cb_DispDevApply", "적용", 189},
    Row{"fra_Drawing", "그리기 테스트", 190},
    Row{"fra_Calibration", "교정", 183},
    Row{"fra_dblclick", "더블클릭", 191},
    // The calibration options take the table's text 170 on every system.
    Row{"Opt_CalibMode(0)", "", 170, "9 "},
    Row{"Opt_CalibMode(1)", "", 170, "25 "},
    Row{"Opt_CalibMode(2)", "", 170, "4 "},
    Row{"la_Title", "USB 구성설정", 188},
    Row{"cb_monExam", "식별", 192},
    Row{"la_drawing1",
        "그리기 툴을 사용하여 터치 점찍기, 그리기 등의 동작을 테스트 할 수 있습니다.", 196},
};

// No row has a number, so off a Korean system every row is skipped and the result is empty.
constexpr std::array kTrayMenuRows{
    Row{"MFILE_SUB(0)", "USB 저항막 환경설정"},
    Row{"MFILE_SUB(2)", "사운드 사용"},
    Row{"MFILE_SUB(3)", "사운드 사용하지 않음"},
    Row{"MFILE_SUB(5)", "버튼선택창"},
    Row{"MFILE_SUB(6)", "왼쪽버튼"},
    Row{"MFILE_SUB(7)", "오른쪽버튼"},
    Row{"MFILE_SUB(8)", "다른모니터로 이동"},
    Row{"MFILE_SUB(10)", "종료"},
};

template <std::size_t N>
std::vector<Caption> Captions(const std::array<Row, N>& rows, const Language& lang) {
    std::vector<Caption> captions;
    for (const Row& row : rows) {
        std::string text;
        // An empty Korean text falls through to the table even on a Korean system, as for the
        // Opt_CalibMode rows.
        if (lang.KoreanSystem() && !row.korean.empty()) {
            text = row.korean;
        } else if (row.number == 0) {
            continue;  // the control's own caption stays
        } else {
            text = TableText(row.number, lang.user);
            // Off a Korean system, Opt_TouchMode(3) becomes "#2 - ", then text 175, ", " and text
            // 178.
            if (row.second != 0) text += ", " + TableText(row.second, lang.user);
        }
        // Prefix and suffix are added in both branches, so la_active gets its ":" on a Korean
        // system too.
        captions.push_back({row.control, std::string(row.prefix) + text + std::string(row.suffix)});
    }
    return captions;
}

}  // namespace

std::vector<Caption> MainWindowCaptions(const Language& lang) {
    return Captions(kMainWindowRows, lang);
}

std::vector<Caption> TrayMenuCaptions(const Language& lang) {
    return Captions(kTrayMenuRows, lang);
}

}  // namespace nvc::texts
