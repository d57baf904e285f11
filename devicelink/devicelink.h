/* DeviceLink, the device access library: open a card reader by a short device name,
 * exchange smart-card style commands with it, close it. C interface of libdevicelink,
 * usable from C99 and C++.
 *
 *   DeviceHandle *h = DeviceOpen("ccid1", 0, 0);
 *   if (h == DEVICELINK_INVALID_HANDLE) { fprintf(stderr, "%s\n", DeviceLastError()); ... }
 *   uint8_t resp[1024];
 *   uint32_t len = 0;
 *   uint32_t sw = DeviceExchangeFull(h, 5, cmd, &len, resp, sizeof resp);
 *   DeviceClose(h);
 *
 * Names: "comN" serial readers (param the baud rate, option the parity letter), "com6" to
 * "com9" network readers, "IP<a.b.c.d>" an enveloped network reader (param the TCP port),
 * "hidN" HID readers, "ccidN" the PC/SC readers in the order of pcscd's list, "usbN" and the
 * vendor family names the vendor driver, "flashdiskN" and "cdromN" USB mass-storage readers.
 *
 * Results of an exchange are 32-bit values whose low 16 bits are the card's (or reader's)
 * status word, 0x9000 for success, or one of the library's own values below; which of the
 * two it was, DeviceLastResultSource() tells. PC/SC failures are the 32-bit PC/SC code.
 *
 * Threads: the library keeps process-wide tables (the PC/SC context, HID slots, sequence
 * counters, the limits and handlers set below) without locks. Call it from one thread at a
 * time; a handle is used by one thread at a time. DeviceLastError and
 * DeviceLastResultSource are kept per thread. */
#ifndef DEVICELINK_H
#define DEVICELINK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define DEVICELINK_API __attribute__((visibility("default")))
#else
#define DEVICELINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An opened reader. Opaque to C callers; it belongs to the caller from DeviceOpen to
 * DeviceClose. */
typedef struct DeviceHandle DeviceHandle;

/* What DeviceOpen returns on failure: all bits set, never a null. */
#define DEVICELINK_INVALID_HANDLE ((DeviceHandle *)~(uintptr_t)0)

/* ---- status values the library produces on its own (low 16 bits of a result) ---- */
#define DEVICELINK_STATUS_SUCCESS 0x9000u            /* also the card's own success */
/* Null or all-ones handle, kind without transport, a fault inside; serial: no or faulty
 * answer frame. */
#define DEVICELINK_STATUS_FAILURE 0xFFFFu
#define DEVICELINK_STATUS_MASS_STORAGE_TOO_LONG 0xFFFCu /* DeviceExchange: answer above 255 */
#define DEVICELINK_STATUS_RESPONSE_TOO_LARGE 0xFFFBu /* the answer does not fit the buffer */
/* DeviceExchangeFull: the command is longer than the reader's transport carries; nothing
 * was sent. */
#define DEVICELINK_STATUS_COMMAND_TOO_LONG 0xFFFAu
#define DEVICELINK_STATUS_NO_VALID_ANSWER 0x6FF0u    /* serial, network, HID feature kind */
#define DEVICELINK_STATUS_HID_WRITE_FAILED 0x6FF1u
#define DEVICELINK_STATUS_HID_READ_TIMEOUT 0x6FF2u
#define DEVICELINK_STATUS_WRONG_PARAMETER 0x6A86u    /* serial: rate code, command length */
#define DEVICELINK_STATUS_PCSC_SHORT_ANSWER 0x9999u  /* answer shorter than a status word */
#define DEVICELINK_STATUS_HID_CAPS_FAILED 0xFFF1u
#define DEVICELINK_STATUS_HID_FEATURE_SEND_FAILED 0xFFF4u
#define DEVICELINK_STATUS_HID_FEATURE_READ_FAILED 0xFFF5u
#define DEVICELINK_STATUS_HID_SHORT_ANSWER 0xFFF8u
#define DEVICELINK_STATUS_HID_ANSWER_GAP 0xFFF9u
#define DEVICELINK_STATUS_NO_START_BYTE 0xC001u
#define DEVICELINK_STATUS_READER_BUSY 0xFFFEu        /* mass storage */
#define DEVICELINK_STATUS_ANSWER_NOT_READY 0xFFFDu   /* mass storage */
#define DEVICELINK_STATUS_READER_ERROR 0x6FFDu       /* mass storage */
#define DEVICELINK_STATUS_RESET_FAILED 0x5100u       /* vendor driver */
#define DEVICELINK_STATUS_READER_RESTARTED 0x5151u   /* vendor driver: the handle is released */
#define DEVICELINK_STATUS_READER_REFUSED 0x5152u     /* vendor driver */

/* Where the result of the calling thread's last DeviceExchange or DeviceExchangeFull came
 * from. */
#define DEVICELINK_SOURCE_NONE 0    /* the last call was no exchange */
#define DEVICELINK_SOURCE_CARD 1    /* the status word the card or reader answered */
#define DEVICELINK_SOURCE_LIBRARY 2 /* a value of the library's own, or a PC/SC code */

/* Platform classes returned by PlatformClass. */
#define DEVICELINK_PLATFORM_9X 0
#define DEVICELINK_PLATFORM_NT5 1
#define DEVICELINK_PLATFORM_MODERN 2 /* Linux */
#define DEVICELINK_PLATFORM_OTHER 255

/* Opens the reader `name`. `param` is the baud rate, IPv4 address, last address octet or
 * TCP port depending on the name; the transports use the low byte of `option` (the parity
 * letter for serial ports). DEVICELINK_INVALID_HANDLE on any failure; DeviceLastError()
 * then says why. */
DEVICELINK_API DeviceHandle *DeviceOpen(const char *name, uint32_t param, uint32_t option);

/* Closes the reader and releases the handle: 0 on success, -1 on failure or for no device;
 * the socket close result for network readers; the PC/SC context release result for PC/SC. */
DEVICELINK_API int32_t DeviceClose(DeviceHandle *handle);

/* Sends `cmd` (`cmdLen` bytes, at most 255: longer lengths reach most transports as their
 * low 8 bits) and receives the answer's data into `resp` (`respCapacity` bytes);
 * `*respLen` receives the low 8 bits of their number. Kept for the project's own tool;
 * host programs use DeviceExchangeFull. */
DEVICELINK_API uint32_t DeviceExchange(DeviceHandle *handle, uint32_t cmdLen, const uint8_t *cmd,
                                       uint8_t *respLen, uint8_t *resp, size_t respCapacity);

/* Sends `cmd` whole (`cmdLen` bytes) and receives the answer's data, without the status
 * word, into `resp` (`respCapacity` bytes); `*respLen` receives their full number. A command
 * longer than the transport carries (255 bytes; 512 on long-frame serial readers; an
 * extended-length APDU of up to 65544 bytes on PC/SC) gives
 * DEVICELINK_STATUS_COMMAND_TOO_LONG and nothing is sent. An answer that does not fit gives
 * DEVICELINK_STATUS_RESPONSE_TOO_LARGE; nothing is written past the buffer. Read `resp` and
 * `*respLen` only when the result came from the card (DeviceLastResultSource()). */
DEVICELINK_API uint32_t DeviceExchangeFull(DeviceHandle *handle, uint32_t cmdLen,
                                           const uint8_t *cmd, uint32_t *respLen, uint8_t *resp,
                                           size_t respCapacity);

/* Chooses which part of the reader the following commands address (19: the card). */
DEVICELINK_API void DeviceSelectTarget(DeviceHandle *handle, uint8_t target);

/* DEVICELINK_PLATFORM_*; 2 on Linux. */
DEVICELINK_API uint8_t PlatformClass(void);

/* Why the calling thread's last DeviceOpen, DeviceExchange or DeviceExchangeFull failed: a
 * short text (the OS call, its errno text and the object; the PC/SC code by name; ...);
 * "" when that call succeeded. Valid until the thread's next DeviceLink call. */
DEVICELINK_API const char *DeviceLastError(void);

/* DEVICELINK_SOURCE_*: whether the result of the calling thread's last exchange is the
 * card's status word or a value of the library's own (0x6FF0, 0x9999, 0x6A86 and others
 * are also answers a card may give). */
DEVICELINK_API int DeviceLastResultSource(void);

/* ---- card control for PC/SC readers ("ccidN") ----
 * Both calls return 0, the PC/SC service's 32-bit error code (read as unsigned), or -1 for a
 * handle that is not a PC/SC reader's; DeviceLastError() then says why. */

/* Copies the card's answer to reset, as the PC/SC service reports it now, into `atr`
 * (`capacity` bytes; 33 always suffice; 0x80100008 when it does not fit) and its length
 * into `*atrLen`. */
DEVICELINK_API int32_t DeviceCardAtr(DeviceHandle *handle, uint8_t *atr, size_t capacity,
                                     size_t *atrLen);

/* Resets the card and connects to it again on the same handle: a warm reset, or with
 * `cold` non-zero a power-down and up. Exchanges then use the protocol the card answers
 * with (DeviceCardAtr gives its new ATR). The connection is shared: every other application
 * connected to the card sees the reset, its next call failing with 0x80100068
 * (SCARD_W_RESET_CARD) until it reconnects. */
DEVICELINK_API int32_t DeviceResetCard(DeviceHandle *handle, int cold);

/* Non-zero (the default): a card's answer 61 xx (xx more bytes waiting) is followed by
 * GET RESPONSE for them, and the caller gets their answer. Zero: 61 xx is returned as it
 * is, and the caller sends GET RESPONSE (00 C0 00 00 xx) itself. For every PC/SC handle. */
DEVICELINK_API void DeviceSetAutoGetResponse(int automatic);

/* ---- the library's printed lines ----
 * A few transports report what goes wrong as one-line texts ("Failed SCardConnect\n",
 * "Active protocol T1\n"). By default they are written to standard output. A handler
 * receives each line, its "\n" included; NULL silences them; DeviceLineToStdout (the
 * default) writes them to standard output again. */
typedef void (*DeviceLineHandler)(void *context, const char *line);
DEVICELINK_API void DeviceSetLineHandler(DeviceLineHandler handler, void *context);
DEVICELINK_API void DeviceLineToStdout(void *context, const char *line);

/* ---- time limits, in milliseconds, per transport ----
 * Read and set with DeviceGetLimit / DeviceSetLimit: 0 on success, -1 for an unknown limit
 * (or a null `ms`). A new value applies from the next call that waits. */
enum DeviceLimit {
  DEVICELINK_LIMIT_SERIAL_PROBE_BYTE = 1,  /* per byte while identifying a reader: 500 */
  DEVICELINK_LIMIT_SERIAL_WORK_BYTE = 2,   /* per byte of an answer: 5000 */
  DEVICELINK_LIMIT_SERIAL_REPEAT_PAUSE = 3, /* before asking for an answer again: 500 */
  DEVICELINK_LIMIT_SERIAL_RATE_CHANGE = 4, /* between a rate command and the new rate: 20 */
  DEVICELINK_LIMIT_SERIAL_WAIT_SECOND = 5, /* one unit of the reader-set long wait: 1000 */
  DEVICELINK_LIMIT_HID_WRITE_REPORT = 10,  /* per written report: 1000 */
  DEVICELINK_LIMIT_HID_FIXED_ADDRESS_READ = 11,  /* per awaited input report: 190000 */
  DEVICELINK_LIMIT_HID_RECORD_ADDRESS_READ = 12, /* per awaited input report: 60000 */
  DEVICELINK_LIMIT_HID_FEATURE_ANSWER = 13, /* one whole feature-report answer: 180000 */
  DEVICELINK_LIMIT_TCP_CONNECT = 20,       /* connecting: 21000 */
  DEVICELINK_LIMIT_TCP_ANSWER = 21,        /* sending, and then the whole answer: 30000 */
  DEVICELINK_LIMIT_PIPE_CONNECT = 30,      /* the relaying service connecting: 5000 */
  DEVICELINK_LIMIT_PIPE_ANSWER = 31,       /* each answer of the service: 5000 */
  DEVICELINK_LIMIT_PIPE_WRITE = 32,        /* each request to the service: 5000 */
  DEVICELINK_LIMIT_DRIVER_READ_PAUSE = 40  /* vendor driver: between answer reads: 100 */
};
DEVICELINK_API int DeviceGetLimit(int limit, uint32_t *ms);
DEVICELINK_API int DeviceSetLimit(int limit, uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif /* DEVICELINK_H */
