/*
 * Texts the link shows: 129 follows the Korean-system rule, while 162 and 184 always come from the
 * user's table.
 */
#include "utility/link/link_texts.h"

namespace nvc::link {

std::string NoResponseText(const texts::Language& lang) {
    return texts::ChooseText(lang, 129, "터치장치로부터 응답이 없음");
}

std::string ListMismatchText(const texts::Language& lang) {
    return texts::TableText(162, lang.user);
}

std::string UnknownDeviceText(const texts::Language& lang) {
    return texts::TableText(184, lang.user);
}

}  // namespace nvc::link
