// The program's vpcd front as a card in a real pcscd, reached through the PC/SC library.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/emulator_process.h"
#include "support/private_pcscd.h"
#include "tools/reader_emulator/bytes.h"

namespace {

using emu::Bytes;

// Each step in SetUp depends on the one before it: the emulator needs pcscd's vpcd address, and
// the PC/SC connection needs the card to have appeared. A failed ASSERT in SetUp ends the test
// before it starts.
class PcscdEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pcscd_.Start()) << pcscd_.Error();
    ASSERT_TRUE(emulator_.Start({"--vpcd", pcscd_.VpcdAddress()})) << emulator_.Error();
    ASSERT_TRUE(pcscd_.WaitForCard()) << pcscd_.Error();
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_),
              SCARD_S_SUCCESS);
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(context_, testsupport::PrivatePcscd::kFirstReader, SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol),
              SCARD_S_SUCCESS);
    // SCardTransmit needs the protocol control information that matches the protocol negotiated
    // for this connection.
    pci_ = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  }
  void TearDown() override {
    // The handles stay 0 when SetUp stopped before creating them, so only the ones that were made
    // are released.
    if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
    if (context_ != 0) SCardReleaseContext(context_);
  }
  // Transmits one command; the answer in hex, or "error" when the transmission failed.
  std::string Transmit(const Bytes& command) {
    // The buffer is far larger than any answer these tests expect. length goes in as the buffer
    // size and comes back as the number of bytes received.
    std::uint8_t answer[300];
    DWORD length = sizeof answer;
    if (SCardTransmit(card_, pci_, command.data(), static_cast<DWORD>(command.size()), nullptr,
                      answer, &length) != SCARD_S_SUCCESS) {
      return "error";
    }
    return emu::ToHex(Bytes(answer, answer + length));
  }

  testsupport::PrivatePcscd pcscd_;
  testsupport::EmulatorProcess emulator_;
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  const SCARD_IO_REQUEST* pci_ = nullptr;
};

// A read, an announcement and its fetch all go through pcscd. Once the emulator has exited with
// status 0, a transmit on the same handle fails.
TEST_F(PcscdEndToEndTest, CardAnswersThroughPcscdUntilTheProgramStops) {
  EXPECT_EQ(Transmit({0x00, 0xB0, 0x00, 0x00, 0x04}), "00 01 02 03 90 00");
  EXPECT_EQ(Transmit({0x00, 0xCA, 0x00, 0x00, 0x04}), "61 04");
  EXPECT_EQ(Transmit({0x00, 0xC0, 0x00, 0x00, 0x04}), "00 01 02 03 90 00");
  const int status = emulator_.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(Transmit({0x00, 0xB0, 0x00, 0x00, 0x04}), "error");  // the card is gone
}

}  // namespace
