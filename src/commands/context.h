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
#include "resources/session.h"

namespace vt::commands {

// The platform as the commands use it: the auth service and the user's
// resources.
class PlatformClient {
 public:
  virtual ~PlatformClient() = default;
  [[nodiscard]] virtual Result<auth::Session> signIn(const Context& ctx, const std::string& email,
                                                     const std::string& password) = 0;
  // No session and no error: the account waits for e-mail verification.
  [[nodiscard]] virtual Result<std::optional<auth::Session>> signUp(const Context& ctx, const std::string& email,
                                                                    const std::string& password) = 0;
  // Ends the stored login at the auth service, then deletes it here; a
  // refusal keeps it. Nothing stored: only the deletion.
  [[nodiscard]] virtual Result<void> signOut(const Context& ctx) = 0;
  [[nodiscard]] virtual bool isAuthenticated(const Context& ctx) = 0;
  // The signed-in user, the tokens renewed.
  [[nodiscard]] virtual Result<auth::User> currentUser(const Context& ctx) = 0;
  [[nodiscard]] virtual Result<auth::UserAndToken> userAndToken(const Context& ctx) = 0;
  // The user's resources with their first result set applied, to read.
  [[nodiscard]] virtual Result<std::shared_ptr<const resources::ResourceCache>> resourceMirror(const Context& ctx) = 0;
  // A connected manager, for the commands that change resources.
  [[nodiscard]] virtual Result<resources::ManagerSession> resourceManager(const Context& ctx) = 0;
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
  virtual void removeOnInterrupt(const std::filesystem::path& path) = 0;
  virtual void forget(const std::filesystem::path& path) = 0;
  // Deletes every listed file: the interrupt path only.
  virtual void removeAll() = 0;
};

struct CommandContext {
  console::Console& console;
  PlatformClient& platform;
  const ServiceSettings& settings;
  Clock& clock;
  TemporaryFiles& temporaryFiles;
};

}  // namespace vt::commands
