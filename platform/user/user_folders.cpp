/*
 * Picks the user's configuration folder from the environment, preferring an absolute
 * XDG_CONFIG_HOME, then $HOME/.config, else an empty path.
 */
#include "platform/user/user_folders.h"

#include <cstdlib>

namespace nvc {

std::filesystem::path UserConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
        xdg && std::filesystem::path(xdg).is_absolute())
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config";
    return {};
}

}  // namespace nvc
