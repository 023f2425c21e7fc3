// The fuzz targets' stand-in for _exit (linked with --wrap=_exit): a fuzzed
// input that reaches the run-time error report or the keyboard break ends the
// program, which is a finding here, so it aborts and libFuzzer keeps the
// input that did it.
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void __wrap__exit(int code) {
  std::fprintf(stderr, "the program ended with exit code %d inside a fuzzed run\n", code);
  std::abort();
}
