/*
 * Adapts the wizard's Io interface to the console module; one function-local static instance
 * serves every caller.
 */
#include "console/console.h"
#include "wizard/questions.h"

namespace vt::wizard {

namespace {

class ConsoleIo final : public Io {
 public:
  std::string readLine() override { return console::readLine(); }
  bool atEOF() override { return console::stdinAtEOF(); }
  void write(std::string_view text) override { console::writeOut(text); }
};

}  // namespace

Io& consoleIo() {
  static ConsoleIo io;
  return io;
}

}  // namespace vt::wizard
