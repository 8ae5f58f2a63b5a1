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

}  // namespace nvc::core
