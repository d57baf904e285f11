#pragma once
// The control interface of a Linux kernel driver for the readers that come with a driver of
// their own. No such driver ships with Linux; this header is the contract one would offer,
// and what the vendor-driver transport speaks (platform/linux/device_control.cpp).
//
// The driver creates one character device per reader, named after the device objects the
// readers are known by elsewhere: /dev/doraz<N>, /dev/zedodev<N>, /dev/rivaza<N>,
// /dev/VizorOvo<N>, /dev/wdk0601t<N>. Plain read(2) and write(2) on the node carry reader
// frames; everything else is one ioctl request that carries a control code of the readers'
// driver protocol together with its input and output buffers:
//
//   struct reader_driver_control request = {
//       .code = 0x312004,                       // the driver's control code
//       .input = (uintptr_t)frame, .input_size = frameLength,
//       .output = (uintptr_t)answer, .output_size = sizeof answer,
//   };
//   if (ioctl(fd, READER_DRIVER_CONTROL, &request) == 0) use(answer, request.returned);
//
// The driver reads at most `input_size` bytes from `input`, writes at most `output_size`
// bytes to `output` and stores the number written in `returned`; it fails the request with
// -1 and errno (EINVAL for an unknown code, EBUSY, EIO …) otherwise. Control codes the
// transport uses:
//   0x220010  driver class query, no input, answer up to 128 bytes (byte 0: class code)
//   0x312000  second driver class query, same form
//   0x220014  command block exchange
//   0x312004  reader frame exchange
//   0x22001F  reset request, no input, no output
// User space never trusts `returned` beyond `output_size`.

#include <linux/ioctl.h>
#include <linux/types.h>

struct reader_driver_control {
  __u32 code;         // control code
  __u32 input_size;   // bytes at `input`
  __u64 input;        // user-space address of the input bytes (0 when there are none)
  __u32 output_size;  // room at `output`
  __u32 returned;     // set by the driver: bytes written to `output`
  __u64 output;       // user-space address of the output buffer (0 when there is none)
};

#define READER_DRIVER_CONTROL _IOWR('R', 0x30, struct reader_driver_control)
