// Serial kit over POSIX terminals.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {

struct port_slot {
    bool used = false;
    bool working = false;
    int fd = -1;
    int reserved = 0;
};

constexpr int first_handle = 256;
constexpr int port_count = 20;
std::array<port_slot, port_count> ports;
bool cleanup_registered = false;

const std::string device_prefix = "\\\\.\\";

// "COMn" (any case, n from 1) names the n-th serial line, a name beginning
// with "/" is a path, anything else lies in /dev.
std::string device_path(std::string name) {
    if (name.rfind(device_prefix, 0) == 0) name.erase(0, device_prefix.size());
    if (name.empty()) return "";
    if (name[0] == '/') return name;
    if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm') && name.find_first_not_of("0123456789", 3) == std::string::npos &&
        name.size() < 8) {
        const long n = std::strtol(name.c_str() + 3, nullptr, 10);
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
        return "";
    }
    return "/dev/" + name;
}

port_slot* slot_of(int handle) {
    if (handle < first_handle || handle >= first_handle + port_count) return nullptr;
    port_slot& slot = ports[static_cast<std::size_t>(handle - first_handle)];
    return slot.used ? &slot : nullptr;
}

speed_t speed_of(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

// Raw bytes both ways at the asked line settings. Flow control (CRTSCTS,
// IXON, IXOFF) and the modem-control lines (CLOCAL, HUPCL) stay as the
// driver has them. POSIX has no queue sizes to set: the driver's own input
// queue stands in for the 32768-byte one.
bool set_up(int fd, int baud, int data_bits, int parity, int stop_bits) {
    const speed_t speed = speed_of(baud);
    if (speed == B0 || data_bits != 8 || parity != 0 || stop_bits != 0) return false;
    if (ioctl(fd, TIOCEXCL) != 0) return false;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    mode.c_cflag |= CS8 | CREAD;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (cfsetispeed(&mode, speed) != 0 || cfsetospeed(&mode, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &mode) == 0;
}

void close_port(port_slot& slot) {
    if (slot.fd >= 0) {
        ioctl(slot.fd, TIOCNXCL);  // so the next program may open the line
        close(slot.fd);
    }
    slot.fd = -1;
    slot.working = false;
}

// The kit closes its ports when the process ends.
void close_all_ports() {
    for (port_slot& slot : ports)
        if (slot.used) close_port(slot);
}

}  // namespace

int INIT_PORT(const std::string& device, int baud, int data_bits, int parity, int stop_bits, int reserved) {
    const std::string path = device_path(device);
    if (path.empty()) return 0;
    std::size_t free_slot = 0;
    while (free_slot < ports.size() && ports[free_slot].used) ++free_slot;
    if (free_slot == ports.size()) return 0;

    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return 0;
    }
    if (!cleanup_registered) {
        std::atexit(close_all_ports);
        cleanup_registered = true;
    }
    port_slot& slot = ports[free_slot];
    slot.used = true;
    slot.fd = fd;
    slot.reserved = reserved;
    slot.working = set_up(fd, baud, data_bits, parity, stop_bits);
    if (!slot.working) close_port(slot);
    return first_handle + static_cast<int>(free_slot);
}

bool ISWORKING(int handle) {
    const port_slot* slot = slot_of(handle);
    return slot != nullptr && slot->working;
}

bool OUTCHR(int handle, const std::string& text, std::size_t length) {
    port_slot* slot = slot_of(handle);
    if (slot == nullptr || !slot->working) return false;
    length = std::min(length, text.size());
    // The whole line goes out within 250 ms plus 1 ms per byte, or the write fails.
    const double deadline = clock_seconds() + 0.25 + 0.001 * static_cast<double>(length);
    std::size_t sent = 0;
    while (sent < length) {
        const ssize_t n = write(slot->fd, text.data() + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const double left = deadline - clock_seconds();
        if (left <= 0) return false;
        pollfd out{slot->fd, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left * 1000) + 1);
    }
    return true;
}

int INBUFSIZE(int handle) {
    const port_slot* slot = slot_of(handle);
    if (slot == nullptr || !slot->working) return 0;
    int waiting = 0;
    if (ioctl(slot->fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return waiting;
}

int INCHR(int handle, int count, std::string& buffer) {
    const port_slot* slot = slot_of(handle);
    std::size_t got = 0;
    if (slot != nullptr && slot->working && count > 0) {
        buffer.resize(static_cast<std::size_t>(count));
        while (got < buffer.size()) {
            const ssize_t n = read(slot->fd, buffer.data() + got, buffer.size() - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // nothing more waits, or the line has gone
            }
        }
    }
    buffer.resize(got);
    return static_cast<int>(got);
}
