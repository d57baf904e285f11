// Named pipes on Linux: names to socket paths, the server end with its modes, stale sockets,
// the turn between processes, and the service lock.

#include "platform/named_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/service_query.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class NamedPipeLinux : public ::testing::Test {
 protected:
  // The pipes of this process's user live in its own folder inside the pipe folder.
  void SetUp() override { fs::create_directory(userFolder_); }

  // A plain client connect to a socket path. address is zero-filled and path.copy adds no
  // terminator, so sun_path stays terminated only while the path is shorter than the field.
  // Returns -1 on failure, after closing the socket.
  int ConnectClient(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  testsupport::TempFolder temp_{"named-pipe"};
  std::string folder_ = temp_.path();
  // Named by the effective user number, the same layout UserPipeFolder produces in the test below.
  std::string userFolder_ = folder_ + "/" + std::to_string(::geteuid());
  platform::NamedPipe& pipes_ = platform::RealNamedPipe();
};

// Only "\\.\pipe\NAME" is mapped, with the prefix matched in any case ("PIPE" works). An empty
// name, "..", or a name holding "/" or "\" gives "". The base is joined as given, which is why it
// carries its trailing slash.
TEST(PipeSocketPath, MapsOnlyPlainPipeNames) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"\\\\.\\pipe\\DeDaduroZodi", "/run/x/DeDaduroZodi"},
      {"\\\\.\\PIPE\\T5A0302", "/run/x/T5A0302"},
      {"\\\\.\\pipe\\", ""},
      {"\\\\.\\pipe\\..", ""},
      {"\\\\.\\pipe\\a/b", ""},
      {"\\\\.\\pipe\\a\\b", ""},
      {"\\\\.\\COM3", ""},
      {"DeDaduroZodi", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::PipeSocketPath("/run/x/", c.name), c.path) << c.name;
  // A 120-character base makes the path longer than sun_path can hold, so it is refused rather
  // than cut short.
  EXPECT_EQ(platform::PipeSocketPath(std::string(120, 'f'), "\\\\.\\pipe\\T1"), "");
  EXPECT_EQ(platform::PipeSocketPath("", "\\\\.\\pipe\\T1"), "");
  // Each user's pipes in a folder of its own, named by the user's number.
  EXPECT_EQ(platform::UserPipeFolder("/run/ZuzIruvudAra/", 1000), "/run/ZuzIruvudAra/1000");
  EXPECT_EQ(platform::UserPipeFolder("/", 0), "/0");
  EXPECT_EQ(platform::UserPipeFolder("", 1000), "");
}

TEST_F(NamedPipeLinux, ServerEndConnectsReadsWritesAndGoes) {
  // Create takes the pipe folder, yet the socket file lands in the user's folder inside it, as the
  // path below shows.
  const platform::OsHandle server = pipes_.Create(folder_, "\\\\.\\pipe\\T010203");
  ASSERT_NE(server, platform::kInvalidOsHandle);
  const std::string path = userFolder_ + "/T010203";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Group members may connect as well as the owner.
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  // With no client waiting, Connect gives up after its 10 ms instead of blocking.
  EXPECT_EQ(pipes_.Connect(server, 10), platform::PipeIo::kTimedOut);

  const int client = ConnectClient(path);  // this process's user owns the folder
  ASSERT_GE(client, 0);
  // Accepting the client unlinks the socket file, so the name can be created again. A later
  // Connect returns kOk at once, even with a zero wait.
  ASSERT_EQ(pipes_.Connect(server, 1000), platform::PipeIo::kOk);
  EXPECT_FALSE(fs::exists(path));  // the name is free again
  EXPECT_EQ(pipes_.Connect(server, 0), platform::PipeIo::kOk);  // already connected

  ASSERT_TRUE(pipes_.Write(server, "ab", 2, 1000));
  char buffer[4] = {};
  ASSERT_EQ(::read(client, buffer, sizeof buffer), 2);
  ASSERT_EQ(::write(client, "xyz", 3), 3);
  std::uint32_t got = 0;
  EXPECT_EQ(pipes_.Read(server, buffer, sizeof buffer, &got, 1000), platform::PipeIo::kOk);
  EXPECT_EQ(got, 3u);
  // With nothing pending, a read times out after 20 ms. Once the client closes, reads report
  // kEnded and writes fail.
  EXPECT_EQ(pipes_.Read(server, buffer, sizeof buffer, &got, 20), platform::PipeIo::kTimedOut);
  ::close(client);
  EXPECT_EQ(pipes_.Read(server, buffer, sizeof buffer, &got, 1000), platform::PipeIo::kEnded);
  EXPECT_FALSE(pipes_.Write(server, "ab", 2, 100));
  EXPECT_TRUE(pipes_.Close(server));
}

TEST_F(NamedPipeLinux, UnconnectedEndTakesItsSocketFileAlongAndStaleOnesAreReplaced) {
  platform::OsHandle server = pipes_.Create(folder_, "\\\\.\\pipe\\DeDaduroZodi");
  ASSERT_NE(server, platform::kInvalidOsHandle);
  // A name whose socket is still listening cannot be created a second time.
  EXPECT_EQ(pipes_.Create(folder_, "\\\\.\\pipe\\DeDaduroZodi"), platform::kInvalidOsHandle);
  // Closing an end that never connected also removes its socket file.
  EXPECT_TRUE(pipes_.Close(server));
  EXPECT_FALSE(fs::exists(userFolder_ + "/DeDaduroZodi"));

  // A socket left behind by a process that died: nobody listens, so it is replaced.
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = userFolder_ + "/DeDaduroZodi";
  path.copy(address.sun_path, path.size());
  // A socket that is bound but never listens leaves a file that refuses connections, which is how
  // a dead process's socket looks.
  ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(dead);
  server = pipes_.Create(folder_, "\\\\.\\pipe\\DeDaduroZodi");
  EXPECT_NE(server, platform::kInvalidOsHandle);
  pipes_.Close(server);

  // Create does not make a missing pipe folder; it fails.
  EXPECT_EQ(pipes_.Create(folder_ + "/missing", "\\\\.\\pipe\\T1"), platform::kInvalidOsHandle);
}

// The second TakeTurn gets kBusy even inside the same process, so the turn is held by its handle,
// not by the process. After EndTurn the next caller gets the turn. A missing folder gives kFailed,
// not kBusy.
TEST_F(NamedPipeLinux, OneTurnAtATime) {
  platform::OsHandle first = platform::kInvalidOsHandle;
  platform::OsHandle second = platform::kInvalidOsHandle;
  ASSERT_EQ(pipes_.TakeTurn(folder_, "\\\\.\\pipe\\DeDaduroZodi", &first), platform::PipeTurn::kTaken);
  EXPECT_EQ(pipes_.TakeTurn(folder_, "\\\\.\\pipe\\DeDaduroZodi", &second), platform::PipeTurn::kBusy);
  pipes_.EndTurn(first);
  EXPECT_EQ(pipes_.TakeTurn(folder_, "\\\\.\\pipe\\DeDaduroZodi", &second), platform::PipeTurn::kTaken);
  pipes_.EndTurn(second);
  EXPECT_EQ(pipes_.TakeTurn(folder_ + "/missing", "\\\\.\\pipe\\DeDaduroZodi", &second),
            platform::PipeTurn::kFailed);
}

// IsRunning is true only while some handle holds the lock. A second HoldServiceLock fails while
// the first is held. Closing the handle releases the lock, but the lock file stays behind.
TEST_F(NamedPipeLinux, TheServiceRunsWhileItHoldsItsLock) {
  platform::ServiceQuery& query = platform::RealServiceQuery();
  EXPECT_FALSE(query.IsRunning(folder_, "ZuzIruvudAra"));  // no lock file
  const platform::OsHandle lock = platform::HoldServiceLock(folder_, "ZuzIruvudAra");
  ASSERT_NE(lock, platform::kInvalidOsHandle);
  EXPECT_TRUE(query.IsRunning(folder_, "ZuzIruvudAra"));
  EXPECT_EQ(platform::HoldServiceLock(folder_, "ZuzIruvudAra"), platform::kInvalidOsHandle);
  ::close(static_cast<int>(lock));
  EXPECT_FALSE(query.IsRunning(folder_, "ZuzIruvudAra"));  // the file stays, the lock is gone
}

}  // namespace
