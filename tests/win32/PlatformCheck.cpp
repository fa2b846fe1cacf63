// The Windows halves of the core, run under wine by scripts/windows-check.sh: the link on
// Winsock against a peer on loopback, and the settings file layer with its own messages,
// the attributes a save keeps and the links it follows.
// Prints one line per failed check and ends with exit code 1 when any failed.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "device/UdpLink.h"
#include "device/VORuzovU.h"
#include "settings/IniU.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::printf("FAIL: %s\n", what.c_str());
}

// A controller on 127.0.0.1 that answers each request once with its reply, and records
// what it was sent.
class Peer {
 public:
  Peer() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    int length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~Peer() { ::closesocket(socket_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int Port() const { return port_; }

  // Answers the next request with reply in the background; request() is what came.
  void AnswerNext(const std::string& reply) {
    thread_ = std::thread([this, reply] {
      char buffer[512];
      sockaddr_in from{};
      int length = sizeof from;
      const int n = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) return;
      request_.assign(buffer, static_cast<std::size_t>(n));
      ::sendto(socket_, reply.data(), static_cast<int>(reply.size()), 0,
               reinterpret_cast<sockaddr*>(&from), length);
    });
  }
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

void CheckLink() {
  Peer peer;
  device::UdpLink link;
  link.SetActive(true);

  std::uint8_t value = 0;
  peer.AnswerNext("300");
  Check(device::GetOutputStatus(link, "127.0.0.1", peer.Port(), value) && value == 44,
        "reading the outputs: reply 300 gives true and 44, got " + std::to_string(value));
  Check(peer.Request() == "VEDOVIZ2", "the outputs request is VEDOVIZ2: " + peer.Request());

  peer.AnswerNext("0");
  Check(device::SetOutputStatus(link, "LOCALHOST", peer.Port(), 255),
        "writing 255 to LOCALHOST is answered");
  Check(peer.Request() == "VEDOVIZ1255", "the write request is VEDOVIZ1255: " + peer.Request());

  value = 7;
  Check(!device::GetInputStatus(link, "127.0.0.1", peer.Port(), value, 200) && value == 255,
        "a silent controller: false and 255");

  value = 7;
  Check(!device::GetInputStatus(link, "no-such-host.invalid", peer.Port(), value) && value == 7,
        "an unresolvable name: false, the value unchanged");
  Check(link.Active(), "the link stays open after failures");
}

std::string TempDir() {
  char base[MAX_PATH];
  ::GetTempPathA(MAX_PATH, base);
  std::string dir =
      std::string(base) + "relaypanel-check-" + std::to_string(::GetCurrentProcessId());
  ::CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FullPath(const std::string& file) {
  char full[MAX_PATH];
  const DWORD length = ::GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
  return std::string(full, length);
}

// The names in a folder, in order, without "." and "..".
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// The file's identity on its volume; 0 when it cannot be read.
unsigned long long FileIndex(const std::string& file) {
  HANDLE handle = ::CreateFileA(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  return read ? (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow
              : 0;
}

void CheckSymbolicLink();

void CheckSettingsFile() {
  const std::string dir = TempDir();
  ::SetCurrentDirectoryA(dir.c_str());
  const std::string file = "relaypanel.ini";

  // A read of an absent key writes the default: the file holds just that key.
  Check(settings::IniReadString(file, "relaypanel", "IPV4", "192.168.0.123") == "192.168.0.123",
        "the default comes back");
  Check(Bytes(file) == "[relaypanel]\r\nIPV4=192.168.0.123\r\n\r\n",
        "the first write's bytes: " + Bytes(file));

  // Another program holds the file open without sharing: the open error names the full
  // path and the system's reason.
  HANDLE held = ::CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string message;
  try {
    settings::IniReadString(file, "relaypanel", "IPV4", "x");
  } catch (const settings::SettingsFileError& error) {
    message = error.what();
  }
  ::CloseHandle(held);
  const std::string opening = "ファイル \"" + FullPath(file) + "\". ";
  Check(message.rfind(opening, 0) == 0 && message.size() > opening.size() + 20 &&
            message.ends_with(" は開けません"),
        "the open error names the path and a reason: " + message);

  // A file in a folder that does not exist cannot be created: the create error.
  const std::string nowhere = "missing\\relaypanel.ini";
  message.clear();
  try {
    settings::IniWriteString(nowhere, "relaypanel", "Port", "80");
  } catch (const settings::SettingsFileError& error) {
    message = error.what();
  }
  const std::string creating = "ファイル \"" + FullPath(nowhere) + "\". ";
  Check(message.rfind(creating, 0) == 0 && message.size() > creating.size() + 20 &&
            message.ends_with(" を作成できません"),
        "the create error names the path and a reason: " + message);

  // The read-only attribute refuses every save with the create error, also one that would
  // leave the bytes as they are; the file stays untouched. Cleared, the save goes through.
  const std::string before = Bytes(file);
  ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
  for (const char* value : {"192.168.0.123", "127.0.0.1"}) {
    message.clear();
    try {
      settings::IniWriteString(file, "relaypanel", "IPV4", value);
    } catch (const settings::SettingsFileError& error) {
      message = error.what();
    }
    Check(message.rfind(opening, 0) == 0 && message.ends_with(" を作成できません"),
          std::string("writing IPV4=") + value + " to a read-only file: " + message);
    Check(Bytes(file) == before, "a read-only file stays as it was: " + Bytes(file));
  }
  ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  settings::IniWriteString(file, "relaypanel", "IPV4", "127.0.0.1");
  Check(Bytes(file) == "[relaypanel]\r\nIPV4=127.0.0.1\r\n\r\n",
        "the save once the attribute is cleared: " + Bytes(file));

  // A replaced file keeps its attributes: still hidden, and to be archived. Replaced, not
  // written in place: a new file has the name.
  ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  const unsigned long long index = FileIndex(file);
  settings::IniWriteString(file, "relaypanel", "IPV4", "127.0.0.2");
  Check(FileIndex(file) != index, "the save put a new file in the old one's place");
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  Check(Bytes(file) == "[relaypanel]\r\nIPV4=127.0.0.2\r\n\r\n",
        "the save of a hidden file: " + Bytes(file));
  Check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0 &&
            (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0,
        "a saved hidden file stays hidden and archived: attributes " + std::to_string(attributes));
  Check(Names(".") == std::vector<std::string>{file}, "the save left only the file behind");
  ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);

  // A file with another name (a hard link) is written in place: both names see the save.
  Check(::CreateHardLinkA("other.ini", file.c_str(), nullptr) != 0, "a hard link can be made");
  settings::IniWriteString(file, "relaypanel", "IPV4", std::string(3000, '1'));
  const std::string expected = "[relaypanel]\r\nIPV4=" + std::string(3000, '1') + "\r\n\r\n";
  Check(Bytes(file) == expected && Bytes("other.ini") == expected,
        "a hard-linked file is written in place: " + Bytes("other.ini").substr(0, 40));
  Check(FileIndex(file) == FileIndex("other.ini"), "the hard link still names the file");
  ::DeleteFileA("other.ini");

  CheckSymbolicLink();

  ::DeleteFileA(file.c_str());
  ::SetCurrentDirectoryA("..");
  ::RemoveDirectoryA(dir.c_str());
}

// A save through a symbolic link made here writes the link's target and keeps the link.
// Wine 8's CreateSymbolicLinkW reports success and makes nothing: then this is noted.
void CheckSymbolicLink() {
  ::CreateDirectoryA("sub", nullptr);
  const auto isLink = [] {
    const DWORD attributes = ::GetFileAttributesW(L"link.ini");
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  const bool made = ::CreateSymbolicLinkW(L"link.ini", L"sub\\real.ini",
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                    isLink();
  if (!made) {
    std::printf("note: no symbolic link can be made here; links checked with Unix ones only\n");
  } else {
    // Dangling first: the save creates the target.
    settings::IniWriteString("link.ini", "relaypanel", "Port", "80");
    Check(Bytes("sub\\real.ini") == "[relaypanel]\r\nPort=80\r\n\r\n",
          "a save through a dangling link creates its target: " + Bytes("sub\\real.ini"));
    settings::IniWriteString("link.ini", "relaypanel", "Port", "81");
    Check(Bytes("sub\\real.ini") == "[relaypanel]\r\nPort=81\r\n\r\n",
          "a save through a link writes its target: " + Bytes("sub\\real.ini"));
    Check(isLink(), "the link is still a link after the save");
    ::DeleteFileW(L"link.ini");
  }
  ::DeleteFileA("sub\\real.ini");
  ::RemoveDirectoryA("sub");
}

// A folder prepared on the Unix side holds link.ini, a Unix symbolic link to sub/real.ini
// that wine shows as a plain file: a save writes the target, and leaves nothing behind
// (windows-check.sh then checks the link is still one).
void CheckUnixLink(const std::string& folder) {
  ::SetCurrentDirectoryA(folder.c_str());
  const std::string before = Bytes("sub\\real.ini");
  settings::IniWriteString("link.ini", "relaypanel", "IPV4", "127.0.0.3");
  Check(Bytes("sub\\real.ini") == before + "[relaypanel]\r\nIPV4=127.0.0.3\r\n\r\n",
        "a save through a Unix link writes its target: " + Bytes("sub\\real.ini"));
  Check(Names(".") == std::vector<std::string>{"link.ini", "sub"} &&
            Names("sub") == std::vector<std::string>{"real.ini"},
        "the save through a Unix link left only the link and its target");
}

}  // namespace

// The optional argument: the folder of CheckUnixLink.
int main(int argc, char** argv) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  CheckLink();
  CheckSettingsFile();
  if (argc > 1) CheckUnixLink(argv[1]);
  ::WSACleanup();
  std::printf("%s: %d failed\n", failures == 0 ? "ok" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
