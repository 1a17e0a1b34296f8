// The simulator's fresh line: the mode it starts in, and a line that echoes
// the simulator's own answers back to it (a client that never sets the line
// up, or leaves ECHO on). The same for both builds, so it runs in the native
// pass.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "harness.h"

namespace {

#define SIM_SELF_TEST() E2E_NATIVE_ONLY("the simulator is the same for both builds")

TEST(sim_fresh_line, starts_in_the_kernel_default_mode_at_9600) {
    SIM_SELF_TEST();
    sim_handle sim = sim_start("line fresh");
    const termios mode = sim_line_mode(*sim);
    EXPECT_EQ(mode.c_iflag, static_cast<tcflag_t>(ICRNL | IXON));
    EXPECT_EQ(mode.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
    EXPECT_EQ(mode.c_cflag & ~static_cast<tcflag_t>(CBAUD), static_cast<tcflag_t>(CS8 | CREAD | HUPCL));
    EXPECT_EQ(mode.c_lflag,
              static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE));
    EXPECT_EQ(cfgetispeed(&mode), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B9600));
    EXPECT_EQ(mode.c_cc[VINTR], 003);
    EXPECT_EQ(mode.c_cc[VERASE], 0177);
    EXPECT_EQ(mode.c_cc[VEOF], 004);
    EXPECT_EQ(mode.c_cc[VMIN], 1);
    EXPECT_EQ(mode.c_cc[VTIME], 0);
    EXPECT_EQ(mode.c_cc[VSTOP], 023);

    sim_handle raw = sim_start("line raw");
    const termios raw_mode = sim_line_mode(*raw);
    EXPECT_EQ(raw_mode.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(cfgetospeed(&raw_mode), static_cast<speed_t>(B38400));
    EXPECT_NE(sim_scenario_error("line bent"), "");
}

// Writes each text to the line as it stands after `set_up`, reading what
// comes back in between.
std::string talk_on_line(const modem_sim& sim, const std::function<void(termios&)>& set_up,
                         const std::vector<std::string>& texts) {
    const int fd = open(sim_slave_path(sim).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "<open failed>";
    termios mode{};
    tcgetattr(fd, &mode);
    set_up(mode);
    tcsetattr(fd, TCSANOW, &mode);
    std::string got;
    for (const std::string& text : texts) {
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) got += "<write failed>";
        pollfd in{fd, POLLIN, 0};
        char buffer[256];
        while (poll(&in, 1, 200) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return got;
}

// The echo reaches the simulator as bytes on the wire; it answers the
// commands and not its own answers, which would go back and forth for ever.
TEST(sim_fresh_line, own_echo_is_received_but_not_answered) {
    SIM_SELF_TEST();
    struct row {
        const char* name;
        std::function<void(termios&)> set_up;
        std::string wire;  // what the simulator receives
        std::string read;  // what the client reads
    };
    const std::vector<row> rows = {
        // Canonical input maps CR to LF, the echoed LF goes out as CR LF.
        {"never set up", [](termios&) {}, "at\r\r\n\r\n\r\nOK\r\n\r\nat\r\r\n\r\n\r\nOK\r\n\r\n",
         "\n\nOK\n\n\n\nOK\n\n"},
        {"raw but ECHO left on",
         [](termios& mode) {
             cfmakeraw(&mode);
             mode.c_lflag |= ECHO;
         },
         "at\r\n^M^JOK^M^Jat\r\n^M^JOK^M^J", "\r\nOK\r\n\r\nOK\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        sim_handle sim = sim_start("line fresh");
        EXPECT_EQ(escaped_bytes(talk_on_line(*sim, r.set_up, {"at\r\n", "at\r\n"})), escaped_bytes(r.read));
        sim_wait_quiet(*sim);
        EXPECT_EQ(escaped_bytes(sim_received(*sim)), escaped_bytes(r.wire)) << sim_transcript(*sim);
        EXPECT_EQ(sim_command_texts(*sim), (std::vector<std::string>{"at", "at"})) << sim_transcript(*sim);
        EXPECT_EQ(sim_sent(*sim), "\r\nOK\r\n\r\nOK\r\n") << sim_transcript(*sim);
    }
}

}  // namespace
