/*
 * Lays platform-reported settings over a local record field by field, sorting each name into
 * added, changed or skipped. Recorder::take does the shared work: it checks the value and skips on
 * failure, stays silent when the record already holds that value, and otherwise records the name
 * and assigns.
 */
#include "appconfig/pull.h"

#include "appconfig/validate.h"
#include "core/validate.h"

namespace vt::appconfig {

namespace {

struct Recorder {
  PullResult& result;

  // Sets `field` to `value` when `check` passes, noting the change under `name`.
  template <typename T, typename Check>
  void take(const std::string& name, T& field, const T& value, bool had, Check check) {
    if (auto ok = check(value); !ok) {
      result.skipped.push_back(name + ": " + ok.error().text());
      return;
    }
    // Each caller decides what counts as present: a nonzero port, a non-empty domain or tier, or
    // an existing env key. Public access always counts as present.
    if (had && field == value) return;
    (had ? result.changed : result.added).push_back(name);
    field = value;
  }
};

core::Result<void> anyValue(const auto&) { return {}; }

}  // namespace

PullResult pullSettings(LocalConfig& config, const PlatformSettings& platform) {
  PullResult result;
  Recorder rec{result};
  if (platform.port) {
    rec.take("port", config.port, *platform.port, config.port != 0,
             [](long long p) { return core::validatePort(p); });
  }
  if (!config.publicAccess) config.publicAccess = PublicAccessCfg{.enabled = true, .domain = ""};
  if (platform.publicEnabled) {
    rec.take("public", config.publicAccess->enabled, *platform.publicEnabled, true, anyValue<bool>);
  }
  // An empty platform domain or tier is ignored, so a pull never clears one the record holds.
  if (platform.domain && !platform.domain->empty()) {
    rec.take("domain", config.publicAccess->domain, *platform.domain, !config.publicAccess->domain.empty(),
             [](const std::string& d) { return core::validateDomain(d); });
  }
  if (platform.tier && !platform.tier->empty()) {
    rec.take("tier", config.tier, *platform.tier, !config.tier.empty(),
             [](const std::string& t) { return validateTier(t); });
  }
  if (platform.env) {
    if (!config.env) config.env.emplace();
    for (const auto& [key, value] : *platform.env) {
      const std::string name = "env." + key;
      if (auto ok = validateEnvKey(key); !ok) {
        result.skipped.push_back(name + ": " + ok.error().text());
        continue;
      }
      auto& env = *config.env;
      const auto it = env.find(key);
      std::string current = it == env.end() ? std::string() : it->second;
      // Working on a copy leaves the map untouched until take has decided between added and
      // changed. For example, platform {"A":"1"} over a record without A records "env.A" as added,
      // and the write below then sets A to "1".
      rec.take(name, current, value, it != env.end(), anyValue<std::string>);
      env[key] = current;
    }
  }
  return result;
}

}  // namespace vt::appconfig
