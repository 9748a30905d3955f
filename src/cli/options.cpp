/*
 * Checks, as a command tree is built, that a binding's flag exists on the command and, in the
 * second overload, that its kind matches the field; a failure throws BindingError naming the
 * command path and the flag.
 */
#include "cli/options.h"

#include <fmt/format.h>

namespace vt::cli {

namespace {

std::string_view kindName(FlagKind kind) {
  switch (kind) {
    case FlagKind::Bool: return "bool";
    case FlagKind::String: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Duration: return "duration";
  }
  // Only for a value outside the four named kinds.
  return "?";
}

}  // namespace

FlagKind requireFlag(const Command& cmd, std::string_view name) {
  const Command::FlagState* f = cmd.findFlag(name);
  if (f == nullptr) throw BindingError(fmt::format("{}: no flag --{} to bind", cmd.commandPath(), name));
  return f->definition.kind;
}

void requireFlag(const Command& cmd, std::string_view name, FlagKind kind) {
  const FlagKind actual = requireFlag(cmd, name);
  if (actual != kind) {
    throw BindingError(fmt::format("{}: flag --{} is a {} flag, bound to a {} field", cmd.commandPath(), name,
                                   kindName(actual), kindName(kind)));
  }
}

}  // namespace vt::cli
