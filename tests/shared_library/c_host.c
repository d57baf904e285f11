/* A host program of libdevicelink in plain C: opens the network reader given on the command
 * line, reads four bytes, and tries a 263-byte command, which must be refused without
 * truncation. Prints what it got; exits 0 when everything was as expected. */
#include <devicelink.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int lines;

static void count_line(void *context, const char *line) {
  (void)context;
  (void)line;
  ++lines;
}

int main(int argc, char **argv) {
  DeviceHandle *reader;
  uint8_t read_binary[5] = {0x00, 0xB0, 0x00, 0x00, 0x04};
  uint8_t update[263];
  uint8_t resp[512];
  uint32_t len = 0;
  uint32_t sw;
  uint32_t ms = 0;

  if (argc != 3) {
    fprintf(stderr, "usage: %s IP<address> PORT\n", argv[0]);
    return 2;
  }
  DeviceSetLineHandler(count_line, NULL);
  if (DeviceGetLimit(DEVICELINK_LIMIT_TCP_ANSWER, &ms) != 0 || ms != 30000) {
    fprintf(stderr, "answer limit %u, not 30000\n", (unsigned)ms);
    return 1;
  }
  DeviceSetLimit(DEVICELINK_LIMIT_TCP_ANSWER, 5000);

  reader = DeviceOpen(argv[1], (uint32_t)strtoul(argv[2], NULL, 10), 0);
  if (reader == DEVICELINK_INVALID_HANDLE) {
    fprintf(stderr, "open %s: %s\n", argv[1], DeviceLastError());
    return 1;
  }
  sw = DeviceExchangeFull(reader, sizeof read_binary, read_binary, &len, resp, sizeof resp);
  printf("read binary: %04X, %u bytes %02X %02X %02X %02X, from the %s\n", (unsigned)sw,
         (unsigned)len, resp[0], resp[1], resp[2], resp[3],
         DeviceLastResultSource() == DEVICELINK_SOURCE_CARD ? "card" : "library");
  if (sw != DEVICELINK_STATUS_SUCCESS || len != 4 || resp[3] != 3 ||
      DeviceLastResultSource() != DEVICELINK_SOURCE_CARD) {
    return 1;
  }

  memset(update, 0, sizeof update);
  update[1] = 0xD6;
  update[5] = 0x01;
  sw = DeviceExchangeFull(reader, sizeof update, update, &len, resp, sizeof resp);
  printf("263-byte command: %04X\n", (unsigned)sw);
  if (sw != DEVICELINK_STATUS_COMMAND_TOO_LONG ||
      DeviceLastResultSource() != DEVICELINK_SOURCE_LIBRARY) {
    return 1;
  }
  if (DeviceClose(reader) != 0) return 1;
  return lines == 0 ? 0 : 1;
}
