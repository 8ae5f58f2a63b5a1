#include "utility/link/link_texts.h"

namespace nvc::link {

std::string NoResponseText(std::uint16_t langId) {
    if (langId == kLangKorean) return "터치장치로부터 응답이 없음";
    // Text 129 of the table, by the language's primary identifier.
    switch (langId & 0x03FF) {
        case 0x07:
            return "Keine Antwort vom Tastgerät";
        case 0x0C:
            return "Aucune réponse depuis le dispositif tactile.";
        case 0x11:
            return "タッチデバイス無し";
        case 0x04:
            return "触摸装置没有回应";
        case 0x12:
            return "터치장치로부터 응답이 없음.";
        default:
            return "No Response from Touch Device.";
    }
}

}  // namespace nvc::link
