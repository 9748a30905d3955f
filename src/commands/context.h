// What a command's handler receives for one run, built once by Execute: the
// console it writes to and asks through, the platform it talks to, the
// service settings, the clock and the list of temporary files an interrupt
// deletes. References only: the context owns nothing and finds nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/auth.h"
#include "auth/records.h"
#include "console/console.h"
#include "core/context.h"
#include "core/error.h"
#include "core/settings.h"
#include "resources/cache.h"
#include "resources/name_cache.h"
#include "resources/session.h"

namespace vt::commands {

// The platform as the commands use it: the auth service and the user's
// resources.
class PlatformClient {
 public:
  virtual ~PlatformClient() = default;
  [[nodiscard]] virtual core::Result<auth::Session> signIn(const core::Context& ctx, const std::string& email,
                                                           const std::string& password) = 0;
  // No session and no error: the account waits for e-mail verification.
  [[nodiscard]] virtual core::Result<std::optional<auth::Session>> signUp(const core::Context& ctx,
                                                                          const std::string& email,
                                                                          const std::string& password) = 0;
  // Ends the stored login at the auth service, then deletes it here; a
  // refusal keeps it. Nothing stored: only the deletion.
  [[nodiscard]] virtual core::Result<void> signOut(const core::Context& ctx) = 0;
  [[nodiscard]] virtual bool isAuthenticated(const core::Context& ctx) = 0;
  // The signed-in user, the tokens renewed.
  [[nodiscard]] virtual core::Result<auth::User> currentUser(const core::Context& ctx) = 0;
  [[nodiscard]] virtual core::Result<auth::UserAndToken> userAndToken(const core::Context& ctx) = 0;
  // The user's resources with their first result set applied, to read.
  [[nodiscard]] virtual core::Result<std::shared_ptr<const resources::ResourceCache>> resourceMirror(
      const core::Context& ctx) = 0;
  // A connected manager, for the commands that change resources.
  [[nodiscard]] virtual core::Result<resources::ManagerSession> resourceManager(const core::Context& ctx) = 0;
  // Keeps the names completion offers (resources/name_cache.h) on this machine.
  virtual void rememberNames(const resources::CachedNames& names) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// Files an interrupt must not leave behind (see core/interrupt_cleanup.h).
class TemporaryFiles {
 public:
  virtual ~TemporaryFiles() = default;
  // Deleted should an interrupt end the process.
  virtual void deleteOnInterrupt(const std::filesystem::path& path) = 0;
  virtual void forget(const std::filesystem::path& path) = 0;
  // Deletes every listed file: the interrupt path only.
  virtual void removeAll() = 0;
};

struct CommandContext {
  console::Console& console;
  PlatformClient& platform;
  const core::ServiceSettings& settings;
  Clock& clock;
  TemporaryFiles& temporaryFiles;
};

}  // namespace vt::commands
