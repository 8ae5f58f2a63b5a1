/*
 * Returns the texts the store and main window show, each by its number. Texts 164, 165 and 185
 * come from the table in the user's language through TableText. The others go through ChooseText
 * with a built-in Korean text. ChangeDeviceTitle and IdentifierPrompt decide for themselves by
 * KoreanSystem.
 */
#include "utility/core/core_texts.h"

namespace nvc::core {

using texts::ChooseText;
using texts::TableText;

std::string LoadInvalidIdText(const texts::Language& lang) {
    return TableText(164, lang.user);
}

std::string SaveInvalidIdText(const texts::Language& lang) {
    return TableText(165, lang.user);
}

std::string NoTouchInfoText(const texts::Language& lang) {
    return TableText(185, lang.user);
}

// Takes no language: the store's problem text is passed through inside a fixed English sentence.
std::string StoreUnreadableText(std::string_view problem) {
    return "The settings store cannot be read: " + std::string(problem);
}

std::string CalibrationNeededText(const texts::Language& lang) {
    return ChooseText(lang, 187, "교정이 필요함");
}

std::string SaveFailedText(const texts::Language& lang) {
    return ChooseText(lang, 195, "터치설정값 저장실패");
}

std::string SaveFailedTitle(const texts::Language& lang) {
    return ChooseText(lang, 143, "교정정보");
}

std::string ChangeDeviceText(const texts::Language& lang) {
    return ChooseText(lang, 169, "선택한 장치를 활성화 장치로 설정하시겠습니까?");
}

std::string ChangeDeviceTitle(const texts::Language& lang) {
    // The title is not a table text: the program composes it in English.
    return lang.KoreanSystem() ? "장치변경" : "Change Device";
}

std::string ChangeFailedText(const texts::Language& lang) {
    return ChooseText(lang, 186, "활성화 장치로 변경 실패");
}

std::string IdentifierPrompt(const texts::Language& lang) {
    // Off a Korean system, the prompt is text 172, a blank and then text 171.
    return lang.KoreanSystem() ? "장치식별자 입력"
                               : TableText(172, lang.user) + " " + TableText(171, lang.user);
}

}  // namespace nvc::core
