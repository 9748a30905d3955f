/*
 * Implements the command tree. Each command owns its children through unique_ptr, and addCommand
 * sets a raw back-pointer to the parent. Flags live in two vectors per command: local ones, and
 * persistent ones that descendants inherit. Lookups search the command's own flags, then climb the
 * ancestors' persistent flags, with the nearest definition winning; the typed getters convert the
 * stored string value. flagSet and inheritedFlags return pointers into those vectors, so every
 * flag, including the defaults from ensureDefaultFlags, must be added before the pointers are
 * taken, because adding to a vector may move its elements.
 */
#include "cli/command.h"

#include <algorithm>
#include <charconv>

#include "core/duration.h"

namespace vt::cli {

Command::Command(std::string use_, std::string shortHelp_) : use(std::move(use_)), shortHelp(std::move(shortHelp_)) {}

// Example: "deploy [PATH]" gives "deploy"; with no space, npos makes the whole use string the
// name.
std::string Command::name() const {
  auto space = use.find(' ');
  return use.substr(0, space);
}

// The returned reference stays valid as more children are added, because each child lives on the
// heap and not in the vector.
Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::addFlag(FlagDef definition) {
  // The default is copied before the definition is moved, and it becomes the starting value, with
  // changed false.
  std::string def = definition.defaultValue;
  local_.push_back({std::move(definition), std::move(def), false});
}

void Command::addPersistentFlag(FlagDef definition) {
  std::string def = definition.defaultValue;
  persistent_.push_back({std::move(definition), std::move(def), false});
}

namespace {

template <typename Flags>
auto findIn(Flags& flags, std::string_view name) -> decltype(&flags.front()) {
  for (auto& f : flags)
    if (f.definition.name == name) return &f;
  return nullptr;
}

}  // namespace

// Example: root has a persistent --verbose and a child a local --verbose; on the child, the local
// one is found.
const Command::FlagState* Command::findFlag(std::string_view name) const {
  if (auto* f = findIn(local_, name)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_)
    if (auto* f = findIn(c->persistent_, name)) return f;
  return nullptr;
}

Command::FlagState* Command::findFlag(std::string_view name) {
  // Casting away const is sound here, because this overload is only reached through a non-const
  // object.
  return const_cast<FlagState*>(std::as_const(*this).findFlag(name));
}

bool Command::getBool(std::string_view name) const {
  const auto* f = findFlag(name);
  // Only the exact text "true" counts; a missing flag is false.
  return f != nullptr && f->value == "true";
}

std::string Command::getString(std::string_view name) const {
  const auto* f = findFlag(name);
  return f != nullptr ? f->value : std::string();
}

std::int64_t Command::getInt(std::string_view name) const {
  const auto* f = findFlag(name);
  std::int64_t v = 0;
  // Parsing stores integers in canonical decimal form, so this cannot fail
  // for a set flag; a default that is not a number reads as 0.
  if (f != nullptr) std::from_chars(f->value.data(), f->value.data() + f->value.size(), v);
  return v;
}

// A missing flag reads as a zero duration.
std::chrono::nanoseconds Command::getDuration(std::string_view name) const {
  const auto* f = findFlag(name);
  // Parsing stores the canonical form, which reads back; a bad default reads as 0.
  if (f == nullptr) return {};
  auto d = core::parseGoDuration(f->value);
  return d ? *d : std::chrono::nanoseconds();
}

bool Command::changed(std::string_view name) const {
  const auto* f = findFlag(name);
  return f != nullptr && f->changed;
}

std::string Command::commandPath() const {
  // Recursion ends at the root, whose own name starts the path.
  if (parent_ == nullptr) return name();
  return parent_->commandPath() + " " + name();
}

bool Command::hasAlias(std::string_view alias) const {
  return std::find(aliases.begin(), aliases.end(), alias) != aliases.end();
}

Command* Command::findChild(std::string_view word) const {
  for (const auto& c : children_)
    if (c->name() == word || c->hasAlias(word)) return c.get();
  return nullptr;
}

bool Command::isAvailable() const {
  if (hidden) return false;
  // Hides only the parser's own help command, and only when it is a direct child of the root.
  if (parent_ != nullptr && parent_->parent_ == nullptr && builtin && name() == "help") return false;
  // A command with no action counts only through its available children, checked recursively, so a
  // branch with nothing runnable drops out of help.
  return runnable() || hasAvailableChildren();
}

bool Command::hasAvailableChildren() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->isAvailable(); });
}

std::vector<Command*> Command::sortedChildren() const {
  std::vector<Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  // stable_sort keeps registration order among children with the same name.
  std::stable_sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->name() < b->name(); });
  return out;
}

void Command::ensureDefaultFlags() {
  // Only local flags are checked, so a help flag the command already defines is kept; calling this
  // again adds nothing.
  if (findIn(local_, "help") == nullptr)
    addFlag({.name = "help",
             .shorthand = 'h',
             .kind = FlagKind::Bool,
             .defaultValue = "false",
             .help = "help for " + name(),
             .onSet = {}, .completeValues = {}});
  if (!version.empty() && findIn(local_, "version") == nullptr)
    addFlag({.name = "version",
             .shorthand = 'v',
             .kind = FlagKind::Bool,
             .defaultValue = "false",
             .help = "version for " + name(),
             .onSet = {}, .completeValues = {}});
}

// Example: locals [a, b], own persistent [p], inherited [x] give [a, b, p, x]; a persistent flag
// whose name a local one has is left out.
std::vector<Command::FlagState*> Command::flagSet() {
  std::vector<FlagState*> out;
  for (auto& f : local_) out.push_back(&f);
  for (auto* f : inheritedFlags()) out.push_back(f);
  // Own persistent flags sit between local and inherited ones.
  std::vector<FlagState*> own;
  for (auto& f : persistent_)
    if (findIn(local_, f.definition.name) == nullptr) own.push_back(&f);
  // The first local_.size() entries are the locals, so inserting at that offset places the own
  // persistent flags right after them.
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(local_.size()), own.begin(), own.end());
  return out;
}

std::vector<Command::FlagState*> Command::inheritedFlags() {
  std::vector<FlagState*> out;
  // Checking the flags collected so far keeps one entry per name, and walking upward makes the
  // nearest ancestor's definition the one kept.
  auto present = [&](std::string_view n) {
    return findIn(local_, n) != nullptr || findIn(persistent_, n) != nullptr ||
           std::any_of(out.begin(), out.end(), [&](FlagState* f) { return f->definition.name == n; });
  };
  for (Command* c = parent_; c != nullptr; c = c->parent_)
    for (auto& f : c->persistent_)
      if (!present(f.definition.name)) out.push_back(&f);
  return out;
}

}  // namespace vt::cli
