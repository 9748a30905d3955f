// OpenSSL finds out what the processor can do (AES-NI, SHA, AVX...) in a
// call its x86-64 code places in the program's .init section, so every start
// of vt paid for it, including `vt --version` and help, which use no
// cryptography. On a virtual machine each CPUID instruction traps to the
// hypervisor, which made that call some 6 % of a short command. The link
// wraps OPENSSL_cpuid_setup (the --wrap option beside this module in
// src/CMakeLists.txt): the call from .init, which runs before every
// constructor, is let go, and the one OpenSSL's own initialisation makes
// before its first use does the work. Until then the capability vector is
// zero, which OpenSSL reads as a plain x86-64 and stays correct on.
namespace {

bool constructorsRunning = false;

// Before every other constructor (101 is the first priority a program may
// use), so that a constructor that starts OpenSSL gets the real set-up.
__attribute__((constructor(101))) void markConstructorsRunning() { constructorsRunning = true; }

}  // namespace

extern "C" void __real_OPENSSL_cpuid_setup();

extern "C" void __wrap_OPENSSL_cpuid_setup() {
  if (constructorsRunning) __real_OPENSSL_cpuid_setup();
}
