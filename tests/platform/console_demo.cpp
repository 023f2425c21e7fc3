// A small driver of the console routines for the terminal tests: it runs a
// script, one command a line, so a test can put known text on the screen,
// read keys and lines, and compare what the terminal shows with the model.
//
//   c TEXT / o TEXT   write TEXT through the console device / standard output
//                     (escapes: \r \n \t \e \\ \xHH)
//   flush             FlushStandardOutput
//   window L T R B, clear, move C R, fg N, bg N, tone, pause MS, draw
//   key               GetKey; the code goes to demo.log
//   anykey            SetKeyContext(AnyKey) for the next key
//   line MAX INITIAL  InputLine into INITIAL; "line=LENGTH:CHARS" to demo.log
//   dump              the model's characters, 25 rows of 80 bytes, to demo.model
//   error N           a pending error N and its check (the run-time error report)
//   normalscreen      ReturnToNormalScreen
//   exit N            EndProgram(N)
// The process id goes to demo.pid first; the end of the script is EndProgram(0).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "console_model.h"
#include "platform/platform.h"
#include "platform_internal.h"

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char e = text[++i];
    if (e == 'r') out += '\r';
    else if (e == 'n') out += '\n';
    else if (e == 't') out += '\t';
    else if (e == 'e') out += '\x1b';
    else if (e == 'x' && i + 2 < text.size() + 1) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += e;
  }
  return out;
}

void Log(const std::string& entry) {
  int fd = open("demo.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string line = entry + "\n";
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

void Dump() {
  std::string rows;
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      unsigned char ch, attr;
      ReadCell(c, r, ch, attr);
      rows += static_cast<char>(ch);
    }
    rows += '\n';
  }
  std::ofstream("demo.model", std::ios::binary) << rows;
}

void Run(const std::string& command, const std::string& rest) {
  std::istringstream args(rest);
  int a = 0, b = 0, c = 0, d = 0;
  if (command == "c") ConsoleWrite(Unescape(rest));
  else if (command == "o") StandardOutputWrite(Unescape(rest));
  else if (command == "flush") FlushStandardOutput();
  else if (command == "window" && args >> a >> b >> c >> d) SetWindow(a, b, c, d);
  else if (command == "clear") ClearWindow();
  else if (command == "move" && args >> a >> b) MoveCursor(a, b);
  else if (command == "fg" && args >> a) SetForeground(a);
  else if (command == "bg" && args >> a) SetBackground(a);
  else if (command == "tone") StartTone(200);
  else if (command == "pause" && args >> a) Pause(a);
  else if (command == "draw") DrawScreen();
  else if (command == "normalscreen") ReturnToNormalScreen();
  else if (command == "key") Log(std::to_string(static_cast<unsigned char>(GetKey())));
  else if (command == "anykey") SetKeyContext(KeyContext::AnyKey);
  else if (command == "line" && args >> a) {
    std::string initial;
    std::getline(args >> std::ws, initial);
    std::size_t shown = initial.size() > static_cast<std::size_t>(a) ? initial.size() : static_cast<std::size_t>(a);
    initial.resize(255, '.');
    std::size_t length = 0;
    bool ended = InputLine(initial.data(), length, static_cast<std::size_t>(a));
    Log(std::string(ended ? "line=" : "line lost=") + std::to_string(length) + ":" + initial.substr(0, shown));
  } else if (command == "dump") Dump();
  else if (command == "error" && args >> a) {
    SetIoError(a);
    CheckIo();
  } else if (command == "exit" && args >> a) EndProgram(a);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream("demo.pid") << getpid() << "\n";
  InitConsole();
  std::ifstream script(argv[1]);
  std::string line;
  while (std::getline(script, line)) {
    std::size_t blank = line.find(' ');
    Run(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
  }
  EndProgram(0);
}
