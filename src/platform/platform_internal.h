// What the platform's own files share and nobody else may call (but the
// platform's tests and the fuzz targets): the hooks between the console, the
// output stream, the fatal path and RunCommand; the inner routines of the
// interruption handling (interrupts.cpp); and the output's translation
// methods (translate.cpp, utf8text.cpp).
#pragma once

#include <cstdint>
#include <string_view>

// Sends the cells that changed since the last draw, then the cursor, in one
// write. Called before every wait: a key, a pause, a command, the end.
void DrawScreen();
// Draws, then puts the terminal back in the state it was found in, so that a
// command runs on a normal terminal.
void SuspendTerminal();
// Raw mode again after a command, and a full redraw.
void ResumeTerminal();
// Final draw, autowrap back on, terminal restored. Safe to call twice.
// A run drawn on the alternate screen ends on the normal screen instead.
void ShutdownConsole();
// A run drawn on the terminal's alternate screen goes back to the normal
// screen, which shows again what it showed before the run; console text
// from here on is written there as the terminal's own lines, below the
// command line. withLastRows also brings along the rows of the last screen
// from the top down to the cursor. Nothing changes for a run that has not
// taken the alternate screen, or has already gone back.
void PutScreenBack(bool withLastRows);
// Flushes and closes the output stream, ignoring any failure (fatal path).
void CloseOutputQuietly();
// An output file that an earlier run's text was cut down to its first byte
// for, and that nothing has been written to since, is emptied. Every way the
// run ends calls it (closing the output does); safe in a signal handler.
void EmptyUnwrittenOutput();

// --- interrupts.cpp (and platform/interrupts.h) ---
// The exit codes of an interrupted run: a keyboard break, and SIGTERM
// (128 + its number, as a shell reports a process it ended).
constexpr int ExitKeyboardBreak = 255;
constexpr int ExitTerminated = 143;
// The handlers: SIGINT notes a keyboard break; SIGTERM puts the terminal
// back and ends the run, or is noted while interruptions are held.
void CatchKeyboardBreak();
void CatchTerminate();
// Installs a signal's handler, interrupted system calls restarted.
void InstallHandler(int signal, void (*handler)(int));
// Nothing noted, nothing held, no changes pending (a test's fresh console).
void ResetInterruptions();
// Ctrl-C seen, as a key byte or as SIGINT, and not yet acted on.
bool BreakNoted();
void NoteBreak();
// Acts on a noted keyboard break: terminal back, "^C" and a line end (and
// the changes note while changes are pending), exit code ExitKeyboardBreak.
// Does nothing when no break is pending, while held, or while a command runs.
void CheckKeyboardBreak();
// True from HoldInterruptions(InterruptionHold::Start) to its End.
bool InterruptionsHeld();
// The message file tells whether it holds changes: true after a block was
// written to it, false once it is opened afresh or closed.
void NoteChangesPending(bool pending);

// --- elsewhere in the platform ---
// WriteWhole (platform/descriptors.h), with a failure set as the pending
// error (errno, or 101 when nothing more would go). Returns how many bytes
// were written.
std::size_t WriteFully(int descriptor, const void* bytes, std::size_t length, std::int64_t offset = -1);

// What the translation methods need of the processor, as bits.
enum ProcessorFeature : unsigned {
  Popcnt = 1u << 0,
  Ssse3 = 1u << 1,
  Avx2 = 1u << 2,      // with the AVX state saved by the system
  Bmi2 = 1u << 3,
  Avx512Bw = 1u << 4,  // with AVX-512 F and VL, and the state saved by the system
  Avx512Vbmi2 = 1u << 5,
};
// The ProcessorFeature bits of this processor, asked once in four
// questions (each a trip to the hypervisor on a virtual machine, where the
// run-time library's own look-up asks a dozen at every start).
unsigned ProcessorFeatures();

// What Translate did: input bytes consumed, the end of the output written,
// and how many line ends it wrote.
struct Translation {
  std::size_t Consumed;
  char* End;
  std::size_t LineEnds;
};
// Bytes past limit that Translate may write (the output buffer's slack).
constexpr std::size_t TranslateOverrun = 64;
// Copies in to out with every lineEnd byte turned into CR LF, until the
// input is used up or the output has reached limit, with the fastest method
// the processor has (translate.cpp).
Translation Translate(const unsigned char* in, std::size_t length, unsigned char lineEnd, char* out,
                      const char* limit);
// That method itself, for a caller that keeps it (and so calls it with no
// dispatch between).
using TranslateRoutine = Translation (*)(const unsigned char* in, std::size_t length, unsigned char lineEnd,
                                         char* out, const char* limit);
TranslateRoutine FastestTranslation();
// The methods by name, so that each can be checked on any processor that has it.
// Shuffle32 is Dense32 or Sparse32, each text by the line ends of the text
// before it.
enum class TranslateMethod { Expand32, Shuffle32, Sparse32, Dense32, Shuffle16, Wide16, Plain };
bool TranslateMethodAvailable(TranslateMethod method);
Translation TranslateWith(TranslateMethod method, const unsigned char* in, std::size_t length,
                          unsigned char lineEnd, char* out, const char* limit);

// Text for Linux tools (QMAIL.CFG TEXT=UTF-8), a stage of its own beside the
// methods above: copies in to out with every lineEnd byte as LF, every other
// byte from 128 on as the UTF-8 of the code page 437 character the screen
// shows for it, and the bytes below 128 as they are. lineEnd NoLineEnd
// turns nothing into LF (header text). Stops like Translate: once the
// output has reached limit, having written at most TranslateOverrun past it.
constexpr int NoLineEnd = -1;
Translation TranslateToUtf8(const unsigned char* in, std::size_t length, int lineEnd, char* out,
                            const char* limit);
// Its methods by name: Wide32 (AVX2) takes 32 bytes at a time where they
// hold nothing from 128 on but line ends, Plain goes byte by byte.
enum class Utf8Method { Wide32, Plain };
bool Utf8MethodAvailable(Utf8Method method);
Translation TranslateToUtf8With(Utf8Method method, const unsigned char* in, std::size_t length, int lineEnd,
                                char* out, const char* limit);
