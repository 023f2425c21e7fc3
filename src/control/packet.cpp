// Getting the message file out of the packet and back in. The archivers are
// run through the command interpreter; the extracted file is opened as the
// message file, and at the end a reply packet read on the screen gets its
// (possibly edited) message file back before the file is deleted.
#include "control/control.h"
#include "lines.h"
#include "reader/reader.h"

namespace {

Text<MaxTextLength> ArchiverLine(const Text<MaxTextLength>& command) {
  Text<MaxTextLength> line = command;
  Append(line, " ");
  Append(line, Run.Arguments.InputName.View());
  Append(line, " ");
  Append(line, Run.MemberName.View());
  return line;
}

void WriteFailure(std::string_view first, std::string_view middle, std::string_view last) {
  WriteText(first);
  WriteText(Run.MemberName.View());
  WriteText(middle);
  WriteText(Run.Arguments.InputName.View());
  WriteText(last);
  WriteLineEnd();
  EndWrite();
  CheckIo();
}

void WriteCommandError(int commandError) {
  WriteText("Error ");
  WriteNumber(commandError);
  WriteText(".");
  WriteLineEnd();
  EndWrite();
  CheckIo();
}

// Puts the message file back into the reply packet: delete, then add.
// Returns false when the add did not succeed, so the extracted file must be
// kept: it is then the only copy of the replies.
bool PutBack() {
  int status = 0;
  int commandError = RunCommand(Run.InterpreterPath.View(), ArchiverLine(Run.Config.DeleteCommand).View(), &status);
  if (commandError != 0) {
    WriteCommandError(commandError);
    WriteFailure("Cannot delete ", " from ", ".");
    EndProgram(0);
  }
  commandError = RunCommand(Run.InterpreterPath.View(), ArchiverLine(Run.Config.AddCommand).View(), &status);
  if (commandError != 0) {
    WriteCommandError(commandError);
    WriteFailure("Cannot add ", " to ", ".");
  }
  if (commandError != 0 || status != 0) {
    WriteText("Your replies are kept in ");
    WriteText(Run.MemberName.View());
    WriteText("; add it to the packet again before you");
    WriteLineEnd();
    EndWrite();
    CheckIo();
    WriteLine("send it.");
    return false;
  }
  return true;
}

// Between the delete and the add the packet lacks the replies, so neither a
// keyboard break nor SIGTERM may end the run there: they wait for the add,
// and the user is told where the replies are before the run ends for them.
bool RestorePacket() {
  HoldInterruptions(InterruptionHold::Start);
  bool restored = PutBack();
  if (InterruptionPending() && restored) {
    WriteText("Stopped on request; your replies are in ");
    WriteText(Run.Arguments.InputName.View());
    WriteText(".");
    WriteLineEnd();
    EndWrite();
    CheckIo();
  }
  HoldInterruptions(InterruptionHold::End);
  return restored;
}

}  // namespace

Text<MaxTextLength> BuildMemberName(const ArgumentSettings& arguments) {
  Text<MaxTextLength> member;
  if (arguments.QwkMode) {
    Assign(member, "MESSAGES.DAT");
  } else {
    // Named from the packet's file name part, beside the packet.
    std::string_view input = arguments.InputName.View();
    std::size_t slash = input.rfind('/');
    std::size_t dot = input.find('.', slash == std::string_view::npos ? 0 : slash + 1);
    Assign(member, input.substr(0, dot + 1));
    Append(member, "MSG");
  }
  std::size_t colon = member.View().find(':');
  if (colon != std::string_view::npos) {
    Text<MaxTextLength> rest;
    Assign(rest, member.View().substr(colon + 1));
    member = rest;
  }
  return member;
}

void ExtractMember() {
  // An extractor that reports failure has not written the file. When a
  // file of that name is there all the same, it was there before (the
  // user's own, perhaps): the run ends as when the extractor cannot be
  // started, so that the file is neither read nor deleted. With no file
  // the run goes on to the "Cannot open" line as before.
  int status = 0;
  int commandError = RunCommand(Run.InterpreterPath.View(), ArchiverLine(Run.Config.ExtractCommand).View(), &status);
  if (commandError == 0 && (status == 0 || !NameIsTaken(Run.MemberName.View()))) return;
  WriteFailure("Cannot get ", " from ", ".");
  EndProgram(0);
}

void OpenMessageFile() {
  OpenBlockFile(Run.MemberName.View());
  if (TakeIoError() != 0) {
    WriteText("Cannot open ");
    WriteLine(Run.MemberName.View());
    EndProgram(0);
  }
  if (!Run.Arguments.QwkMode && !Run.Arguments.ToFile) {  // header edits stay in this file after a break
    Text<MaxTextLength> note;
    Assign(note, "Your changes are in ");
    Append(note, Run.MemberName.View());
    Append(note, "; add it to the packet before you read it again.");
    SetChangesNote(note.View());
  }
  MessageBlock leading;
  ReadBlock(leading);
  CheckIo();
}

void FinishRun() {
  if (!Run.Arguments.ToFile) {
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    ClearWindow();
    ReturnToNormalScreen();  // what follows stays on the user's screen after the run
  }
  TallyLayouts();
  bool restoring = !Run.Arguments.QwkMode && !Run.Arguments.ToFile;
  // The packet is only touched once the name holds the replies read.
  bool writtenBack = !restoring || WriteBackBlockFile(Run.MemberName.View());
  CloseBlockFile();
  CheckIo();
  CloseOutput();
  CheckIo();
  BindOutputToStandardOutput();
  // On the screen a hint that names the counts comes last, so that it stays
  // in sight below the farewell.
  bool hintLast = !Run.Arguments.ToFile && LayoutHintNamesCounts();
  if (!hintLast) WriteLayoutHint();
  bool restored = writtenBack;
  if (!writtenBack) {
    WriteFailure("Cannot write ", " back; ", " is left as it was.");
  } else if (restoring) {
    restored = RestorePacket();
  }
  WriteLine("");
  WriteLine("Thank you for using Zibview.  I hope you found it useful.");
  WriteLine("");
  if (hintLast) WriteLayoutHint();
  if (restored) {
    DeleteFile(Run.MemberName.View());
    TakeIoError();
  }
  DeleteConferenceNames();
  EndProgram(0);
}
