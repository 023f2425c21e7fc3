// The stand-in for _exit (see exit_trap.h): back to RunGuarded by longjmp
// while a guarded step runs, else an abort that keeps the input.
#include "exit_trap.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

std::jmp_buf Back;
bool Guarding = false;
int EndCode = -1;

}  // namespace

int RunGuarded(void (*step)(void* context), void* context) {
  EndCode = -1;
  Guarding = true;
  if (setjmp(Back) == 0) step(context);
  Guarding = false;
  return EndCode;
}

extern "C" [[noreturn]] void __wrap__exit(int code) {
  if (Guarding) {
    Guarding = false;
    EndCode = code;
    std::longjmp(Back, 1);
  }
  std::fprintf(stderr, "the program ended with exit code %d inside a fuzzed run\n", code);
  std::abort();
}
