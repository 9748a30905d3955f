// The context of a real run: the process's console, the platform through the
// auth client the pre-command hook creates, the settings in force, the
// system clock and the process's list of temporary files.
#pragma once

#include "commands/context.h"

namespace vt::commands {

class StandardPlatform final : public PlatformClient {
 public:
  explicit StandardPlatform(const ServiceSettings& settings) : settings_(settings) {}
  Result<auth::Session> signIn(const Context& ctx, const std::string& email, const std::string& password) override;
  Result<std::optional<auth::Session>> signUp(const Context& ctx, const std::string& email,
                                              const std::string& password) override;
  Result<void> signOut(const Context& ctx) override;
  bool isAuthenticated(const Context& ctx) override;
  Result<auth::User> currentUser(const Context& ctx) override;
  Result<auth::UserAndToken> userAndToken(const Context& ctx) override;
  Result<std::shared_ptr<const resources::ResourceCache>> resourceMirror(const Context& ctx) override;
  Result<resources::ManagerSession> resourceManager(const Context& ctx) override;

 private:
  const ServiceSettings& settings_;
};

class SystemClock final : public Clock {
 public:
  void sleepFor(std::chrono::milliseconds duration) override;
};

class ProcessTemporaryFiles final : public TemporaryFiles {
 public:
  void removeOnInterrupt(const std::filesystem::path& path) override;
  void forget(const std::filesystem::path& path) override;
  void removeAll() override;
};

// Owns the real parts and the context over them.
struct StandardContext {
  StandardPlatform platform{serviceSettings()};
  SystemClock clock;
  ProcessTemporaryFiles temporaryFiles;
  CommandContext context{console::standardConsole(), platform, serviceSettings(), clock, temporaryFiles};
};

}  // namespace vt::commands
