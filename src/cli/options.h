// A command's flags read into its own options struct. Each binding names a
// flag the command has (its own or inherited) and the field it fills; the
// name and the kind are checked when the binding is made, so a misspelt
// name stops the tree from being built instead of reading "" at run time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace vt::cli {

// A binding to a flag the command does not have, or of the wrong kind: a
// fault in the tree itself, not in what the user typed.
class BindingError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The kind of the flag `name` of `cmd` (its own or an ancestor's persistent
// one); throws BindingError when there is none.
FlagKind requireFlag(const Command& cmd, std::string_view name);
// The same, and throws unless the flag is of `kind`.
void requireFlag(const Command& cmd, std::string_view name, FlagKind kind);

template <typename Options>
class OptionBindings {
 public:
  explicit OptionBindings(Command& cmd) : cmd_(cmd) {}

  // The flag's value into a bool, string, duration or integer field.
  template <typename T>
  OptionBindings& bind(std::string_view name, T Options::*field) {
    requireFlag(cmd_, name, kindOfField<T>());
    return add(name, [field](const Command& c, const std::string& n, Options& o) { o.*field = valueOf<T>(c, n); });
  }
  // A field of a member struct: bind("name", &Flags::overrides, &Overrides::name).
  template <typename Part, typename T>
  OptionBindings& bind(std::string_view name, Part Options::*part, T Part::*field) {
    requireFlag(cmd_, name, kindOfField<T>());
    return add(
        name, [part, field](const Command& c, const std::string& n, Options& o) { o.*part.*field = valueOf<T>(c, n); });
  }
  // Whether the command line gave the flag (a default and an explicit
  // value alike may matter).
  OptionBindings& bindGiven(std::string_view name, bool Options::*field) {
    requireFlag(cmd_, name);
    return add(name, [field](const Command& c, const std::string& n, Options& o) { o.*field = c.changed(n); });
  }
  template <typename Part>
  OptionBindings& bindGiven(std::string_view name, Part Options::*part, bool Part::*field) {
    requireFlag(cmd_, name);
    return add(name,
               [part, field](const Command& c, const std::string& n, Options& o) { o.*part.*field = c.changed(n); });
  }

  // The options of the parsed command line (start from the struct's own defaults).
  [[nodiscard]] Options read(const Command& parsed) const {
    Options o{};
    for (const auto& r : readers_) r.fill(parsed, r.name, o);
    return o;
  }

 private:
  using Fill = std::function<void(const Command&, const std::string&, Options&)>;
  struct Reader {
    std::string name;
    Fill fill;
  };

  template <typename T>
  static constexpr FlagKind kindOfField() {
    if constexpr (std::is_same_v<T, bool>) {
      return FlagKind::Bool;
    } else if constexpr (std::is_same_v<T, std::string>) {
      return FlagKind::String;
    } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
      return FlagKind::Duration;
    } else {
      static_assert(std::is_integral_v<T>, "a flag fills a bool, a string, a duration or an integer field");
      return FlagKind::Int;
    }
  }
  template <typename T>
  static T valueOf(const Command& c, const std::string& name) {
    if constexpr (std::is_same_v<T, bool>) {
      return c.getBool(name);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return c.getString(name);
    } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
      return c.getDuration(name);
    } else {
      return static_cast<T>(c.getInt(name));
    }
  }

  OptionBindings& add(std::string_view name, Fill fill) {
    readers_.push_back({std::string(name), std::move(fill)});
    return *this;
  }

  Command& cmd_;
  std::vector<Reader> readers_;
};

// Sets `cmd.run` to read the options and hand them to `handler`.
template <typename Options>
void runWith(Command& cmd, OptionBindings<Options> bindings,
             std::function<core::Result<void>(const Options&, const std::vector<std::string>&)> handler) {
  cmd.run = [bindings = std::move(bindings), handler = std::move(handler)](
                Command& parsed, const std::vector<std::string>& args) { return handler(bindings.read(parsed), args); };
}

}  // namespace vt::cli
