#include "utility/core/core_texts.h"

namespace nvc::core {

std::string CalibrationNeededText(std::uint16_t langId) {
    return langId == kLangKorean ? "교정이 필요함" : "Touch-Calibration is necessary.";
}

std::string SaveFailedText(std::uint16_t langId) {
    return langId == kLangKorean ? "터치설정값 저장실패" : "Failed to save Touch-Setting!";
}

std::string SaveFailedTitle(std::uint16_t langId) {
    return langId == kLangKorean ? "교정정보" : "Calibration Information ";
}

std::string ChangeDeviceText(std::uint16_t langId) {
    return langId == kLangKorean ? "선택한 장치를 활성화 장치로 설정하시겠습니까?"
                                 : "Change the selected device to the Active-Device?";
}

std::string ChangeDeviceTitle(std::uint16_t langId) {
    return langId == kLangKorean ? "장치변경" : "Change Device";
}

std::string ChangeFailedText(std::uint16_t langId) {
    return langId == kLangKorean ? "활성화 장치로 변경 실패" : "Changing Active-Device is failed.";
}

std::string IdentifierPrompt(std::uint16_t langId) {
    return langId == kLangKorean ? "장치식별자 입력" : "Device-Identifier(String) Input";
}

}  // namespace nvc::core
