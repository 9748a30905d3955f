/*
 * Remembers the last status and message shown, and yields a line only when a resource's pair
 * differs; an absent message counts as empty.
 */
#include "resources/status_changes.h"

namespace vt::resources {

StatusChanges::StatusChanges(std::string status, std::optional<std::string> message)
    : status_(std::move(status)), message_(message.value_or("")) {}

std::optional<std::string> StatusChanges::next(const Resource& r) {
  const std::string& status = r.GetStatus();
  const std::string message = r.GetMessage().value_or("");
  // An empty status leaves the remembered pair untouched, so later looks are still compared with
  // the last line shown.
  if (status.empty() || (status == status_ && message == message_)) return std::nullopt;
  status_ = status;
  message_ = message;
  if (message.empty()) return status;
  return status + " \xe2\x80\x94 " + message;
}

}  // namespace vt::resources
