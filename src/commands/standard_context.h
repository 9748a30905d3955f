// The context of a real run: the process's console, the platform through the
// auth client the pre-command hook creates, the settings in force, the
// system clock and the process's list of temporary files.
#pragma once

#include "commands/context.h"

namespace vt::commands {

class StandardPlatform final : public PlatformClient {
 public:
  explicit StandardPlatform(const core::ServiceSettings& settings) : settings_(settings) {}
  core::Result<auth::Session> signIn(const core::Context& ctx, const std::string& email,
                                     const std::string& password) override;
  core::Result<std::optional<auth::Session>> signUp(const core::Context& ctx, const std::string& email,
                                                    const std::string& password) override;
  core::Result<void> signOut(const core::Context& ctx) override;
  bool isAuthenticated(const core::Context& ctx) override;
  core::Result<auth::User> currentUser(const core::Context& ctx) override;
  core::Result<auth::UserAndToken> userAndToken(const core::Context& ctx) override;
  core::Result<std::shared_ptr<const resources::ResourceCache>> resourceMirror(const core::Context& ctx) override;
  core::Result<resources::ManagerSession> resourceManager(const core::Context& ctx) override;
  void rememberNames(const resources::CachedNames& names) override;

 private:
  const core::ServiceSettings& settings_;
};

class SystemClock final : public Clock {
 public:
  void sleepFor(std::chrono::milliseconds duration) override;
};

class ProcessTemporaryFiles final : public TemporaryFiles {
 public:
  void deleteOnInterrupt(const std::filesystem::path& path) override;
  void forget(const std::filesystem::path& path) override;
  void removeAll() override;
};

// Owns the real parts and the context over them.
struct StandardContext {
  StandardPlatform platform{core::serviceSettings()};
  SystemClock clock;
  ProcessTemporaryFiles temporaryFiles;
  CommandContext context{console::standardConsole(), platform, core::serviceSettings(), clock, temporaryFiles};
};

}  // namespace vt::commands
