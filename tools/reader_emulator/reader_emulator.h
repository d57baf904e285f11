#pragma once
// Everything a test or a tool needs to run the emulated reader in-process.

#include "tools/reader_emulator/bytes.h"
#include "tools/reader_emulator/card.h"
#include "tools/reader_emulator/engine.h"
#include "tools/reader_emulator/faults.h"
#include "tools/reader_emulator/framing.h"
#include "tools/reader_emulator/front.h"
#include "tools/reader_emulator/serial_front.h"
#include "tools/reader_emulator/tcp_front.h"
#include "tools/reader_emulator/trace.h"
#include "tools/reader_emulator/vpcd_front.h"
