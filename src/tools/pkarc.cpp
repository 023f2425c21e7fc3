// pkarc: the changer the viewer runs to put a reply packet back together.
// "pkarc /D PACKET MEMBER" removes the member whose name matches MEMBER's
// last component, ignoring case; "pkarc /A PACKET MEMBER" stores the file
// MEMBER under its last component upper-cased, replacing a member of that
// name and creating the packet (a ZIP) when there is none. The packet's
// format is told by its first bytes. A packet that is a symbolic link is
// changed where the link leads, and the link stays. The new packet is made
// in a working directory beside the packet and renamed over it, so the
// packet is replaced whole or left as it was. Silent on success; any
// failure is one line on standard error and exit status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "archiver.h"
#include "formats.h"
#include "programs.h"

namespace {

// Opens the file to be added now, so that a missing or unreadable file is
// reported before the packet is touched. -1 after a report.
int OpenFileToAdd(std::string_view file, std::string_view packet) {
  std::string path = ResolvePath(file);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    ReportFailure(packet, "cannot read " + std::string(file) + ": " + SystemReason(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ReportFailure(packet, "cannot read " + std::string(file) + ": not a regular file");
    close(fd);
    return -1;
  }
  return fd;
}

// The packet's file and format; a missing packet only an add may create.
bool FindPacket(ChangeRequest& request, bool adding, PacketFormat& format) {
  if (!ChangeTarget(ResolvePath(request.Packet), request.Packet, request.Target)) return false;
  if (!DetectFormat(request.Target, request.Packet, format)) return false;
  request.Exists = format != PacketFormat::Missing;
  if (!request.Exists && !adding) {
    ReportFailure(request.Packet, "no such packet");
    return false;
  }
  return true;
}

// The mode the new packet gets: the old packet's, or that of a new file.
mode_t PacketMode(const ChangeRequest& request) {
  struct stat st;
  if (request.Exists && stat(request.Target.c_str(), &st) == 0) return st.st_mode & 07777;
  return CreationMode();
}

int Change(ChangeRequest& request, bool adding) {
  PacketFormat format = PacketFormat::Missing;
  if (!FindPacket(request, adding, format)) return ExitFailed;
  mode_t mode = PacketMode(request);
  if (!MakeWorkDir(request.Target, request.Packet, "the changed packet", request.Work)) return ExitFailed;
  request.Result = request.Work + "/NEW";
  const Backend& backend = BackendFor(format);
  bool ok = adding ? backend.Add(request) : backend.Delete(request);
  if (ok) ok = PlaceFile(request.Result, request.Target, mode, Durability::Synced, request.Packet, "the changed packet");
  RemoveWorkDir(request.Work);
  return ok ? 0 : ExitFailed;
}

}  // namespace

int PkarcMain(int argc, char** argv) {
  SetToolName("pkarc");
  const char* usage = "pkarc /A PACKET FILE, or pkarc /D PACKET MEMBER";
  // Positional: a packet whose name begins with "-" is still a packet.
  if (argc != 4) return ReportUsage(usage);
  std::string_view option = argv[1];
  std::string_view member = argv[3];
  if (!IsOption(option, 'A') && !IsOption(option, 'D')) return ReportUsage(usage);
  ChangeRequest request;
  request.Packet = argv[2];
  std::string_view wanted = LastComponent(member);
  if (wanted.empty()) {
    ReportFailure(request.Packet, "no member name in " + std::string(member));
    return ExitFailed;
  }
  bool adding = IsOption(option, 'A');
  std::string stored(wanted);
  if (adding) {
    for (char& c : stored) c = UpperChar(c);
    request.AddName = member;
    request.AddFd = OpenFileToAdd(member, request.Packet);
    if (request.AddFd < 0) return ExitFailed;
  }
  request.Wanted = stored;
  int status = Change(request, adding);
  if (request.AddFd >= 0) close(request.AddFd);
  return status;
}
