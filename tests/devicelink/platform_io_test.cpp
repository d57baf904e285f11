// PlatformWrite and PlatformRead. Classes 0 to 2 pass through to the byte-stream
// facility; class 255 speaks the envelope, tested over a real socketpair with the real
// Linux byte-stream facility.

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "devicelink/platform_io.h"
#include "test_support.h"

namespace dltest {
namespace {

using devicelink::PlatformRead;
using devicelink::PlatformWrite;

using PlainIo = DeviceLinkTest;

TEST_F(PlainIo, ClassesZeroToTwoAreThePlainWriteAndRead) {
  for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    SetClass(cls);
    const platform::OsHandle h = stream.Open();
    const std::uint8_t out[3] = {0x12, 0x00, 0x05};
    std::uint32_t written = 0;
    EXPECT_TRUE(PlatformWrite(h, out, 3, &written));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(stream.Written(h), (Bytes{0x12, 0x00, 0x05}));

    stream.QueueRead(h, {0x90, 0x00, 0x77});
    std::uint8_t in[2] = {};
    std::uint32_t read = 0;
    EXPECT_TRUE(PlatformRead(h, in, 2, &read));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(in[0], 0x90);
    EXPECT_EQ(in[1], 0x00);
    // A read with nothing to deliver (a time-out) succeeds with no bytes, as the OS's.
    stream.QueueRead(h, {});
    EXPECT_TRUE(PlatformRead(h, in, 1, &read));

    stream.failWrites = stream.failReads = true;
    EXPECT_FALSE(PlatformWrite(h, out, 3, &written));
    EXPECT_FALSE(PlatformRead(h, in, 1, &read));
    stream.failWrites = stream.failReads = false;
  }
}

class EnvelopeIo : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    os.SetClass(255);
    devicelink::GetState().platform.osVersion = &os;  // the byte stream stays the real one
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  }
  void TearDown() override {
    ::close(fds[0]);
    ::close(fds[1]);
    devicelink::ResetState();
  }
  platform::OsHandle Library() const { return fds[0]; }
  void PeerSends(const Bytes& bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Bytes PeerReceives() {
    Bytes buf(70000);
    const ssize_t n = ::recv(fds[1], buf.data(), buf.size(), MSG_DONTWAIT);
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
  }

  platform::sim::SimOsVersion os;
  int fds[2] = {-1, -1};
};

TEST_F(EnvelopeIo, WriteOfThreeBytes) {
  PeerSends({0xD1, 0x00, 0x00, 0x00, 0x01, 0x01});
  const std::uint8_t out[3] = {0x12, 0x00, 0x05};
  std::uint32_t written = 0xDEAD;
  EXPECT_TRUE(PlatformWrite(Library(), out, 3, &written));
  EXPECT_EQ(PeerReceives(), (Bytes{0xD0, 0x00, 0x00, 0x00, 0x03, 0x12, 0x00, 0x05}));
  EXPECT_EQ(written, 0xDEADu);  // not set on class 255
}

TEST_F(EnvelopeIo, WriteFailsOnAnyOtherAnswer) {
  const std::uint8_t out[1] = {0x42};
  std::uint32_t written = 0;
  for (const Bytes& answer : {Bytes{0xD1, 0x00, 0x00, 0x00, 0x01, 0x00},
                              Bytes{0xD1, 0x00, 0x00, 0x00, 0x02, 0x01},
                              Bytes{0xB2, 0x00, 0x00, 0x00, 0x01, 0x00},
                              Bytes{0xD1, 0x00, 0x00, 0x00, 0x01}}) {
    PeerSends(answer);
    EXPECT_FALSE(PlatformWrite(Library(), out, 1, &written));
    PeerReceives();
  }
}

TEST_F(EnvelopeIo, WriteSucceedsOnAnAnswerThatBeginsRight) {
  PeerSends({0xD1, 0x00, 0x00, 0x00, 0x01, 0x01, 0xAA, 0xBB});
  const std::uint8_t out[1] = {0x42};
  EXPECT_TRUE(PlatformWrite(Library(), out, 1, nullptr));
}

TEST_F(EnvelopeIo, ReadOf260Bytes) {
  PeerSends({0x00, 0x00, 0x00, 0x00, 0x02, 0x90, 0x00});
  auto in = std::make_unique<std::uint8_t[]>(260);
  std::uint32_t read = 0;
  EXPECT_TRUE(PlatformRead(Library(), in.get(), 260, &read));
  Bytes request = {0xB0, 0x00, 0x00, 0x01, 0x04};
  request.resize(20, 0x00);
  EXPECT_EQ(PeerReceives(), request);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(in[0], 0x90);
  EXPECT_EQ(in[1], 0x00);
}

TEST_F(EnvelopeIo, B2AnswerFails) {
  PeerSends({0xB2, 0x00, 0x00, 0x00, 0x01, 0x07});
  std::uint8_t in[8] = {};
  std::uint32_t read = 0x55;
  EXPECT_FALSE(PlatformRead(Library(), in, 8, &read));
  EXPECT_EQ(read, 0x55u);
}

TEST_F(EnvelopeIo, AnswerLongerThanAskedForIsCutAtTheCallersCount) {
  PeerSends({0x00, 0x00, 0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05});
  auto in = std::make_unique<std::uint8_t[]>(2);  // exactly the count (AddressSanitizer)
  std::uint32_t read = 0;
  EXPECT_TRUE(PlatformRead(Library(), in.get(), 2, &read));
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(in[0], 0x01);
  EXPECT_EQ(in[1], 0x02);
}

TEST_F(EnvelopeIo, LengthFieldBeyondWhatArrivedIsBoundedByTheBytesReceived) {
  PeerSends({0x00, 0x00, 0x00, 0x00, 0x08, 0xAA, 0xBB});
  std::uint8_t in[10] = {};
  std::uint32_t read = 0;
  EXPECT_TRUE(PlatformRead(Library(), in, 10, &read));
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(in[0], 0xAA);
  EXPECT_EQ(in[1], 0xBB);
}

// The peer sends `answer` and then closes its side: a closed stream or a cut-off header is
// no answer, for a read and for a write alike; a bare header is an empty answer.
TEST_F(EnvelopeIo, EndOfStreamAndShortAnswersFail) {
  const struct {
    Bytes answer;
    bool readSucceeds;
    bool writeSucceeds;
  } cases[] = {
      {{}, false, false},
      {{0x00, 0x00, 0x00}, false, false},
      {{0xD1, 0x00, 0x00, 0x00}, false, false},
      {{0x00, 0x00, 0x00, 0x00, 0x00}, true, false},
      {{0xD1, 0x00, 0x00, 0x00, 0x01}, true, false},  // the write's answer byte never came
  };
  for (const auto& c : cases) {
    for (bool writing : {false, true}) {
      TearDown();
      SetUp();
      if (!c.answer.empty()) PeerSends(c.answer);
      ASSERT_EQ(::shutdown(fds[1], SHUT_WR), 0);
      std::uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
      std::uint32_t count = 0xDEAD;
      if (writing) {
        EXPECT_EQ(PlatformWrite(Library(), data, 4, &count), c.writeSucceeds)
            << ::testing::PrintToString(c.answer);
      } else {
        EXPECT_EQ(PlatformRead(Library(), data, 4, &count), c.readSucceeds)
            << ::testing::PrintToString(c.answer);
        EXPECT_EQ(count, c.readSucceeds ? 0u : 0xDEADu);
      }
    }
  }
}

TEST_F(EnvelopeIo, ReadFailsWhenThePeerIsGone) {
  ::close(fds[1]);
  fds[1] = ::dup(fds[0]);  // keep TearDown simple; fds[0]'s peer is closed
  std::uint8_t in[4] = {};
  std::uint32_t read = 0;
  // Writing the request to a socket without peer fails with EPIPE (and no SIGPIPE).
  EXPECT_FALSE(PlatformRead(Library(), in, 4, &read));
}

}  // namespace
}  // namespace dltest
