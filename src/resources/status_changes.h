// A followed rollout shows one line each time the platform reports a new
// status or message for the app; a look that repeats the last one shows
// nothing.
#pragma once

#include <optional>
#include <string>

#include "resources/model.h"

namespace vt::resources {

class StatusChanges {
 public:
  // Starts from what the user has already been shown (nothing, by default).
  StatusChanges() = default;
  StatusChanges(std::string status, std::optional<std::string> message);

  // The text to show after "Status: " when `r`'s status or message differs
  // from the last one: "syncing", "crashloopbackoff — <message>". Nothing
  // when they are the same, or when the status is empty.
  [[nodiscard]] std::optional<std::string> next(const Resource& r);

 private:
  std::string status_;
  std::string message_;
};

}  // namespace vt::resources
