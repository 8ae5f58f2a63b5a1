// The captions that the main window and its tray menu take at load, by control name (the form
// names the windows give their controls as objectName).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utility/texts/text_table.h"

namespace nvc::texts {

struct Caption {
    std::string_view control;  // e.g. "cb_Ok(1)", "Tab_Menu_Page(3)"
    std::string text;
};

// The main window's captions for `lang`: on a Korean system the built-in Korean texts, on any
// other system the table's texts. Controls that keep their own caption are not listed.
std::vector<Caption> MainWindowCaptions(const Language& lang);

// The tray menu's entries ("MFILE_SUB(n)"): Korean on a Korean system; elsewhere the menu
// keeps its own (English) captions and the list is empty.
std::vector<Caption> TrayMenuCaptions(const Language& lang);

}  // namespace nvc::texts
