"""DeviceLink for Python: open a card reader by its short name and exchange commands with it.

    import devicelink
    with devicelink.open("ccid1") as reader:
        data, sw = reader.transmit(bytes.fromhex("00B0000004"))

The module calls libdevicelink.so.1 through ctypes; nothing is compiled at install time.
The library is used from one thread at a time (its tables are process-wide).
"""

import ctypes

__all__ = [
    "open", "Reader", "DeviceLinkError", "OpenError", "ExchangeError", "limit", "set_limit",
    "set_line_handler",
]

# The library's own status values (the low 16 bits of a result that did not come from the
# card), as devicelink.h names them.
STATUS_SUCCESS = 0x9000
STATUS_FAILURE = 0xFFFF
STATUS_MASS_STORAGE_TOO_LONG = 0xFFFC
STATUS_RESPONSE_TOO_LARGE = 0xFFFB
STATUS_COMMAND_TOO_LONG = 0xFFFA
STATUS_NO_VALID_ANSWER = 0x6FF0
STATUS_HID_WRITE_FAILED = 0x6FF1
STATUS_HID_READ_TIMEOUT = 0x6FF2
STATUS_WRONG_PARAMETER = 0x6A86
STATUS_PCSC_SHORT_ANSWER = 0x9999
STATUS_HID_CAPS_FAILED = 0xFFF1
STATUS_HID_FEATURE_SEND_FAILED = 0xFFF4
STATUS_HID_FEATURE_READ_FAILED = 0xFFF5
STATUS_HID_SHORT_ANSWER = 0xFFF8
STATUS_HID_ANSWER_GAP = 0xFFF9
STATUS_NO_START_BYTE = 0xC001
STATUS_READER_BUSY = 0xFFFE
STATUS_ANSWER_NOT_READY = 0xFFFD
STATUS_READER_ERROR = 0x6FFD
STATUS_RESET_FAILED = 0x5100
STATUS_READER_RESTARTED = 0x5151
STATUS_READER_REFUSED = 0x5152

SOURCE_NONE = 0
SOURCE_CARD = 1
SOURCE_LIBRARY = 2

LIMIT_SERIAL_PROBE_BYTE = 1
LIMIT_SERIAL_WORK_BYTE = 2
LIMIT_SERIAL_REPEAT_PAUSE = 3
LIMIT_SERIAL_RATE_CHANGE = 4
LIMIT_SERIAL_WAIT_SECOND = 5
LIMIT_HID_WRITE_REPORT = 10
LIMIT_HID_FIXED_ADDRESS_READ = 11
LIMIT_HID_RECORD_ADDRESS_READ = 12
LIMIT_HID_FEATURE_ANSWER = 13
LIMIT_TCP_CONNECT = 20
LIMIT_TCP_ANSWER = 21
LIMIT_PIPE_CONNECT = 30
LIMIT_PIPE_ANSWER = 31
LIMIT_PIPE_WRITE = 32
LIMIT_DRIVER_READ_PAUSE = 40

TARGET_CARD = 19

# The largest answer any transport gives (mass storage: 32765 bytes; PC/SC extended answers).
_RESPONSE_CAPACITY = 65538

_lib = ctypes.CDLL("libdevicelink.so.1", use_errno=True)
_handle_t = ctypes.c_void_p
_INVALID = ctypes.c_void_p(-1).value  # all bits set

_lib.DeviceOpen.restype = _handle_t
_lib.DeviceOpen.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint32]
_lib.DeviceClose.restype = ctypes.c_int32
_lib.DeviceClose.argtypes = [_handle_t]
_lib.DeviceExchangeFull.restype = ctypes.c_uint32
_lib.DeviceExchangeFull.argtypes = [_handle_t, ctypes.c_uint32, ctypes.c_char_p,
                                    ctypes.POINTER(ctypes.c_uint32), ctypes.c_void_p,
                                    ctypes.c_size_t]
_lib.DeviceSelectTarget.restype = None
_lib.DeviceSelectTarget.argtypes = [_handle_t, ctypes.c_uint8]
_lib.PlatformClass.restype = ctypes.c_uint8
_lib.PlatformClass.argtypes = []
_lib.DeviceLastError.restype = ctypes.c_char_p
_lib.DeviceLastError.argtypes = []
_lib.DeviceLastResultSource.restype = ctypes.c_int
_lib.DeviceLastResultSource.argtypes = []
_lib.DeviceGetLimit.restype = ctypes.c_int
_lib.DeviceGetLimit.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_uint32)]
_lib.DeviceSetLimit.restype = ctypes.c_int
_lib.DeviceSetLimit.argtypes = [ctypes.c_int, ctypes.c_uint32]
_lib.DeviceCardAtr.restype = ctypes.c_int32
_lib.DeviceCardAtr.argtypes = [_handle_t, ctypes.c_void_p, ctypes.c_size_t,
                               ctypes.POINTER(ctypes.c_size_t)]
_lib.DeviceResetCard.restype = ctypes.c_int32
_lib.DeviceResetCard.argtypes = [_handle_t, ctypes.c_int]
_LINE_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
_lib.DeviceSetLineHandler.restype = None
_lib.DeviceSetLineHandler.argtypes = [_LINE_HANDLER, ctypes.c_void_p]


class DeviceLinkError(Exception):
    """A DeviceLink call failed; the text says why."""


class OpenError(DeviceLinkError):
    """DeviceOpen failed; the text is the library's failure reason."""


class ExchangeError(DeviceLinkError):
    """An exchange ended with a value of the library's own (`status`), not a card's answer."""

    def __init__(self, status, reason):
        super().__init__(f"0x{status:04X}: {reason}" if reason else f"0x{status:04X}")
        self.status = status
        self.reason = reason


def _last_error():
    text = _lib.DeviceLastError()
    return text.decode("utf-8", "replace") if text else ""


class Reader:
    """An opened reader; close it, or use it in a with statement."""

    def __init__(self, handle, name):
        self._handle = handle
        self.name = name
        self._buffer = ctypes.create_string_buffer(_RESPONSE_CAPACITY)
        self._length = ctypes.c_uint32(0)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        self.close()

    def _live(self):
        if self._handle is None:
            raise DeviceLinkError(f"{self.name}: the reader is closed")
        return self._handle

    def transmit(self, command):
        """Sends `command` (bytes) whole and returns (data, sw): the answer's data and the
        card's 16-bit status word. A value of the library's own raises ExchangeError."""
        command = bytes(command)
        self._length.value = 0
        result = _lib.DeviceExchangeFull(self._live(), len(command), command,
                                         ctypes.byref(self._length), self._buffer,
                                         _RESPONSE_CAPACITY)
        if _lib.DeviceLastResultSource() != SOURCE_CARD:
            raise ExchangeError(result, _last_error())
        return self._buffer.raw[: self._length.value], result

    def atr(self):
        """The card's answer to reset (PC/SC readers), as bytes."""
        atr = ctypes.create_string_buffer(33)
        length = ctypes.c_size_t(0)
        result = _lib.DeviceCardAtr(self._live(), atr, len(atr), ctypes.byref(length))
        if result != 0:
            raise DeviceLinkError(f"{self.name}: {_last_error()}")
        return atr.raw[: length.value]

    def reset(self, cold=False):
        """Resets the card (PC/SC readers): warm, or with cold=True a power-down and up."""
        if _lib.DeviceResetCard(self._live(), 1 if cold else 0) != 0:
            raise DeviceLinkError(f"{self.name}: {_last_error()}")

    def select_target(self, target):
        """Chooses which part of the reader the following commands address (19: the card)."""
        _lib.DeviceSelectTarget(self._live(), target)

    def close(self):
        """Closes the reader; returns DeviceClose's result (0 on success). Closing twice
        does nothing the second time."""
        handle, self._handle = getattr(self, "_handle", None), None
        return _lib.DeviceClose(handle) if handle is not None else 0


def open(name, param=0, option=0):  # pylint: disable=redefined-builtin
    """Opens the reader `name` ("ccid1", "com3", "IP127.0.0.1", "hid1", ...) with DeviceOpen's
    arguments. Raises OpenError with the library's failure reason."""
    handle = _lib.DeviceOpen(name.encode(), param, option)
    if handle is None or handle == _INVALID:
        reason = _last_error()
        raise OpenError(f"{name}: {reason}" if reason else f"{name}: cannot open")
    return Reader(handle, name)


def platform_class():
    return _lib.PlatformClass()


def limit(which):
    """A time limit of a transport (LIMIT_*), in milliseconds."""
    ms = ctypes.c_uint32(0)
    if _lib.DeviceGetLimit(which, ctypes.byref(ms)) != 0:
        raise ValueError(f"no limit {which}")
    return ms.value


def set_limit(which, ms):
    if _lib.DeviceSetLimit(which, ms) != 0:
        raise ValueError(f"no limit {which}")


_line_handler = None  # kept alive while the library holds it


def set_line_handler(handler):
    """Where DeviceLink's printed lines go: a callable taking the line (str, "\\n" included),
    None to silence them, or "stdout" (the default)."""
    global _line_handler
    if handler == "stdout":
        _line_handler = None
        _lib.DeviceSetLineHandler(
            _LINE_HANDLER(ctypes.cast(_lib.DeviceLineToStdout, ctypes.c_void_p).value), None)
        return
    if handler is None:
        _line_handler = None
        _lib.DeviceSetLineHandler(_LINE_HANDLER(), None)
        return
    _line_handler = _LINE_HANDLER(lambda _ctx, line: handler(line.decode("utf-8", "replace")))
    _lib.DeviceSetLineHandler(_line_handler, None)
