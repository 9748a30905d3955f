// `vt config pull`: the values an app runs with on the platform, laid over
// the directory's record. Only what the platform has replaces what the
// record has; a variable the record has and the platform lacks stays (it
// may not be pushed yet). Each value passes the check `config set` makes,
// so the record stays one the next deploy accepts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "appconfig/local_config.h"

namespace vt::appconfig {

// What the platform says about the app; absent: it says nothing.
struct PlatformSettings {
  std::optional<long long> port;
  std::optional<bool> publicEnabled;
  std::optional<std::string> domain;
  std::optional<std::string> tier;
  std::optional<std::map<std::string, std::string>> env;
};

// The names of what changed in the record: "port", "public", "domain",
// "tier", and "env.<KEY>" for a variable. Never a value.
struct PullResult {
  std::vector<std::string> added;    // the record had none
  std::vector<std::string> changed;  // the record had another
  // A platform value the record cannot hold: "<name>: <why>".
  std::vector<std::string> skipped;
};

// Applies `platform` to `config` (as loadConfigFile returns it: public
// access and variables present).
[[nodiscard]] PullResult pullSettings(LocalConfig& config, const PlatformSettings& platform);

}  // namespace vt::appconfig
