/*
 * Reports the names of config entries that were added or changed: in JSON mode as one object with
 * both arrays; otherwise as comma-joined success lines and a sync tip, or only the caller's info
 * line when both lists are empty.
 */
#include "commands/change_report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "console/console.h"
#include "json/value.h"

namespace vt::commands {

namespace {

json::Value namesJSON(const std::vector<std::string>& names) {
  json::Value list = json::Value::array();
  for (const auto& n : names) list.push_back(n);
  return list;
}

}  // namespace

void reportChanges(console::Console& io, const std::vector<std::string>& added, const std::vector<std::string>& changed,
                   std::string_view noChanges) {
  if (io.jsonMode()) {
    // Both keys are always present, as empty arrays when nothing matched.
    io.printJSON(json::Value{{"added", namesJSON(added)}, {"changed", namesJSON(changed)}});
    return;
  }
  if (added.empty() && changed.empty()) {
    io.printInfo(noChanges);
    return;
  }
  if (!added.empty()) io.printSuccess("Added: {}", fmt::join(added, ", "));
  if (!changed.empty()) io.printSuccess("Changed: {}", fmt::join(changed, ", "));
  io.printTip("Run 'vt config sync' to push changes to the server");
}

}  // namespace vt::commands
