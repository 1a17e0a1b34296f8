// Serial kit over the Win32 communications functions.
#include <windows.h>

#include <array>

#include "common/start_internal.h"

namespace {

// Keeps the open ports in a fixed table and gives callers a number, the slot's index plus 256, in
// place of the system handle. INIT_PORT claims a slot, opens the device and configures it; the
// other calls find the slot again through slot_of and reach the device only while the slot is
// marked working.
struct port_slot {
    bool used = false;
    bool working = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    int reserved = 0;
};

constexpr int first_handle = 256;
constexpr int port_count = 20;
std::array<port_slot, port_count> ports;

constexpr DWORD input_queue = 32768;
constexpr DWORD output_queue = 9216;

port_slot* slot_of(int handle) {
    // Valid numbers run from 256 to 275, so the 0 that INIT_PORT returns on failure finds no slot.
    if (handle < first_handle || handle >= first_handle + port_count) return nullptr;
    port_slot& slot = ports[static_cast<std::size_t>(handle - first_handle)];
    return slot.used ? &slot : nullptr;
}

// 38400 8N1 with the flow-control fields as the driver has them; 15 ms
// between bytes and 250 ms plus 1 ms per byte in all, for reads and writes.
bool set_up(HANDLE h, int baud, int data_bits, int parity, int stop_bits) {
    if (data_bits != 8 || parity != 0 || stop_bits != 0) return false;
    if (!SetupComm(h, input_queue, output_queue)) return false;
    // The driver's present state is read first, so that fields not set below go back unchanged.
    DCB state{};
    state.DCBlength = sizeof state;
    if (!GetCommState(h, &state)) return false;
    state.BaudRate = static_cast<DWORD>(baud);
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = FALSE;
    if (!SetCommState(h, &state)) return false;
    COMMTIMEOUTS timeouts{};
    // A read of 100 bytes ends after 350 ms at the latest, or sooner once 15 ms pass after a byte
    // without another.
    timeouts.ReadIntervalTimeout = 15;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = 250;
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = 250;
    return SetCommTimeouts(h, &timeouts) != 0;
}

}  // namespace

int INIT_PORT(const std::string& device, int baud, int data_bits, int parity, int stop_bits, int reserved) {
    std::size_t free_slot = 0;
    while (free_slot < ports.size() && ports[free_slot].used) ++free_slot;
    if (free_slot == ports.size()) return 0;
    // Share mode 0: no other program may hold the port meanwhile.
    const HANDLE h =
        CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    port_slot& slot = ports[free_slot];
    slot.used = true;
    slot.handle = h;
    slot.reserved = reserved;
    slot.working = set_up(h, baud, data_bits, parity, stop_bits);
    // A port that opened but refused its settings is closed, yet keeps its slot and gets a nonzero
    // number; ISWORKING tells the two outcomes apart.
    if (!slot.working) {
        CloseHandle(h);
        slot.handle = INVALID_HANDLE_VALUE;
    }
    return first_handle + static_cast<int>(free_slot);
}

bool ISWORKING(int handle) {
    const port_slot* slot = slot_of(handle);
    return slot != nullptr && slot->working;
}

bool OUTCHR(int handle, const std::string& text, std::size_t length) {
    const port_slot* slot = slot_of(handle);
    if (slot == nullptr || !slot->working) return false;
    // The cap keeps WriteFile inside the text. A write that times out can succeed with fewer
    // bytes, hence the comparison of the count as well.
    length = std::min(length, text.size());
    DWORD written = 0;
    return WriteFile(slot->handle, text.data(), static_cast<DWORD>(length), &written, nullptr) &&
           written == length;
}

int INBUFSIZE(int handle) {
    const port_slot* slot = slot_of(handle);
    if (slot == nullptr || !slot->working) return 0;
    DWORD errors = 0;
    COMSTAT status{};
    // The call that reports the queue also clears the line's error state; the error flags are
    // dropped here.
    if (!ClearCommError(slot->handle, &errors, &status)) return 0;
    return static_cast<int>(status.cbInQue);
}

int INCHR(int handle, int count, std::string& buffer) {
    const port_slot* slot = slot_of(handle);
    DWORD got = 0;
    if (slot != nullptr && slot->working && count > 0) {
        // The buffer gets room for the full count before the read and is cut to what came, so a
        // timeout, a failed read or an unusable handle leaves it short or empty.
        buffer.resize(static_cast<std::size_t>(count));
        if (!ReadFile(slot->handle, buffer.data(), static_cast<DWORD>(count), &got, nullptr)) got = 0;
    }
    buffer.resize(got);
    return static_cast<int>(got);
}

// The system closes the handles of a process that ends, however it ends, and
// share mode 0 ends with them.
void release_lines_now() {}
