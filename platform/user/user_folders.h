// The user's own folders as the desktop names them.
#pragma once

#include <filesystem>

namespace nvc {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty when neither gives a
// folder.
std::filesystem::path UserConfigFolder();

}  // namespace nvc
