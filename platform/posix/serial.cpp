// Serial kit over POSIX terminals.
//
// A port is this process's alone while it holds it. Three locks say so, for
// three kinds of other program:
// - flock(LOCK_EX) on the device, for programs that lock the same way;
// - TIOCEXCL, so that no one but root opens the line again meanwhile;
// - a UUCP lock file, the way Linux's serial tools (minicom, cu, programs
//   built on QSerialPort) announce a held port. It lies in /var/lock, or in
//   /run/lock where /var/lock is missing, and is named "LCK.." followed by
//   the last component of the device path as it is opened: COM1
//   (/dev/ttyS0) gives LCK..ttyS0, and a port named by a link is locked
//   under the link's name. It holds the holder's process id as ten
//   right-aligned digits and a line end (the HDB form); the id without the
//   padding and the 4-byte binary form of older tools are read too.
// A lock file whose process lives means the port is held: INIT_PORT gives 0
// and nothing reaches the line. One whose process is gone (kill gives
// ESRCH) is stale: it is removed and taken over. Our own is made with
// O_CREAT | O_EXCL and read back, so that of two programs that race for it
// one wins. Where the lock folder cannot be written the port is used without
// a lock file: flock and TIOCEXCL still apply. A holder that takes none of
// these locks cannot be seen.
//
// Every way out gives the line back: the process end clears TIOCEXCL and
// removes our lock file (flock ends with the descriptor), and so do a cancel
// and an ending signal, which skip that clean-up, through
// release_lines_now(). That runs in a signal handler, so what it needs, the
// descriptors and the lock file paths, stands ready in plain arrays.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/start_internal.h"

namespace {

struct port_slot {
    bool used = false;
    bool working = false;
    // A signal handler reads these two and the lock path.
    std::atomic<int> fd{-1};
    std::atomic<pid_t> lock_owner{0};  // the process whose lock file lock_path names, 0: none
    char lock_path[PATH_MAX] = "";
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

// ---------------------------------------------------------- UUCP lock files

constexpr std::size_t lock_pid_columns = 10;

std::string lock_file_path(const std::string& device) {
    struct stat folder {};
    const std::string where =
        stat("/var/lock", &folder) == 0 && S_ISDIR(folder.st_mode) ? "/var/lock" : "/run/lock";
    return where + "/LCK.." + device.substr(device.rfind('/') + 1);
}

// The holder's id: ASCII digits, padded with blanks or not, with or without
// a line end; else the 4-byte binary form. 0 for anything else.
pid_t lock_text_pid(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t digits_end = text.find_first_not_of("0123456789", first);
    const std::size_t rest = digits_end == std::string::npos ? text.size() : digits_end;
    const bool ascii = first != std::string::npos && rest > first &&
                       text.find_first_not_of(" \n", rest) == std::string::npos;
    if (ascii && rest - first <= lock_pid_columns) {
        const long long pid = std::strtoll(text.c_str() + first, nullptr, 10);
        return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
    }
    if (text.size() == sizeof(int32_t)) {
        int32_t pid = 0;
        std::memcpy(&pid, text.data(), sizeof pid);
        return pid > 0 ? static_cast<pid_t>(pid) : 0;
    }
    return 0;
}

enum class lock_reading { missing, unreadable, read };

lock_reading read_lock_file(const std::string& path, pid_t& holder) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? lock_reading::missing : lock_reading::unreadable;
    char bytes[64];
    std::string text;
    for (ssize_t n; (n = read(fd, bytes, sizeof bytes)) != 0 && text.size() < 256;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(bytes, static_cast<std::size_t>(n));
    }
    close(fd);
    holder = lock_text_pid(text);
    return holder > 0 ? lock_reading::read : lock_reading::unreadable;
}

bool lock_owned_here(const std::string& path) {
    for (const port_slot& slot : ports)
        if (slot.used && slot.lock_owner == getpid() && path == slot.lock_path) return true;
    return false;
}

// A holder whose process is gone; or our own id, left by an earlier process
// that had it, when no port of ours holds the lock.
bool stale_holder(pid_t holder, const std::string& path) {
    if (holder == getpid()) return !lock_owned_here(path);
    return kill(holder, 0) != 0 && errno == ESRCH;
}

bool write_own_lock(int fd) {
    char text[lock_pid_columns + 2];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    return length > 0 && write(fd, text, static_cast<std::size_t>(length)) == length;
}

enum class lock_outcome { taken, held, without };

lock_outcome take_lock(port_slot& slot, const std::string& device) {
    const std::string path = lock_file_path(device);
    if (path.size() >= sizeof slot.lock_path) return lock_outcome::without;
    // A few rounds: a stale file that is removed, or a holder that leaves
    // meanwhile, lets the next round create the lock.
    for (int round = 0; round < 3; ++round) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            const bool written = write_own_lock(fd);
            close(fd);
            if (!written) {
                unlink(path.c_str());
                return lock_outcome::without;
            }
            pid_t holder = 0;
            if (read_lock_file(path, holder) != lock_reading::read || holder != getpid())
                return lock_outcome::held;  // another program replaced it
            std::memcpy(slot.lock_path, path.c_str(), path.size() + 1);
            slot.lock_owner = getpid();
            return lock_outcome::taken;
        }
        // The folder is missing or not ours to write: go on with the other locks.
        if (errno != EEXIST) return lock_outcome::without;
        pid_t holder = 0;
        const lock_reading reading = read_lock_file(path, holder);
        if (reading == lock_reading::missing) continue;
        // A lock that cannot be read may be one that its maker is writing now.
        if (reading == lock_reading::unreadable || !stale_holder(holder, path)) return lock_outcome::held;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return lock_outcome::without;
    }
    return lock_outcome::held;
}

// Async-signal-safe. Only the process that made the lock removes it: a
// child between fork and exec shares the table but not the lock.
void release_lock(port_slot& slot) {
    if (slot.lock_owner.exchange(0) == getpid()) unlink(slot.lock_path);
}

// ----------------------------------------------------------------- the kit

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
    const int fd = slot.fd.exchange(-1);
    if (fd >= 0) {
        ioctl(fd, TIOCNXCL);  // so the next program may open the line
        close(fd);
    }
    release_lock(slot);
    slot.working = false;
}

// The kit closes its ports when the process ends.
void close_all_ports() {
    for (port_slot& slot : ports)
        if (slot.used) close_port(slot);
}

}  // namespace

void release_lines_now() {
    for (port_slot& slot : ports) {
        const int fd = slot.fd;
        if (fd >= 0) ioctl(fd, TIOCNXCL);
        release_lock(slot);
    }
}

int INIT_PORT(const std::string& device, int baud, int data_bits, int parity, int stop_bits, int reserved) {
    const std::string path = device_path(device);
    if (path.empty()) return 0;
    std::size_t free_slot = 0;
    while (free_slot < ports.size() && ports[free_slot].used) ++free_slot;
    if (free_slot == ports.size()) return 0;

    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    if (!cleanup_registered) {
        std::atexit(close_all_ports);
        cleanup_registered = true;
    }
    port_slot& slot = ports[free_slot];
    // A device that is no terminal fails its set-up below; it is no line that
    // another program could announce as held.
    if (isatty(fd) && take_lock(slot, path) == lock_outcome::held) {
        close(fd);
        return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        release_lock(slot);
        close(fd);
        return 0;
    }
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
