// Starting the user's browser on an address: $BROWSER when set, else the
// platform's own opener.
#pragma once

#include <string>

#include "core/error.h"

namespace vt::commands {

// Starts the browser with `url` as its one argument (no shell reads it) and
// waits for that program to return, as the openers (xdg-open, open, start)
// do at once. An error when no browser could be started or it failed.
// The caller hands only an address it has checked (resources::isAppAddress).
[[nodiscard]] core::Result<void> openInBrowser(const std::string& url);

}  // namespace vt::commands
