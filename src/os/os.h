// What differs between operating systems. POSIX implemented and tested.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace vt::os {

// $XDG_CONFIG_HOME when non-empty, else $HOME/.config; an error when neither.
[[nodiscard]] Result<std::filesystem::path> userConfigDir();
// First line of /etc/machine-id, trimmed; else /var/lib/dbus/machine-id.
[[nodiscard]] Result<std::string> machineId();
// The first of `paths` that holds a non-empty first line, trimmed; else the
// error of the last one tried. machineId() is this over the two system files.
[[nodiscard]] Result<std::string> machineIdFrom(const std::vector<std::filesystem::path>& paths);
// Is this file descriptor a terminal?
[[nodiscard]] bool isTerminal(int fd);
// Read one line from the terminal on `fd` with echo off (restored after).
[[nodiscard]] Result<std::string> readLineNoEcho(int fd);
// The running executable's path (symlinks resolved).
[[nodiscard]] Result<std::filesystem::path> executablePath();
// Run `path` with `args` (argv[1..]), inheriting the standard streams, and
// wait; the child's exit status (128+signal when killed).
[[nodiscard]] Result<int> runAndWait(const std::filesystem::path& path, const std::vector<std::string>& args);
// Call `handler` (on a background thread, not in signal context) the first
// time SIGINT or SIGTERM arrives. Installing again replaces the handler.
void onInterrupt(std::function<void()> handler);

}  // namespace vt::os
