/*
 * Creates and replaces files through POSIX calls, so that a caller can write a complete file under
 * a spare name and then rename it over the real one. Failures come back as the system's error text
 * in `reason`.
 */
#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

new_file_result write_new_file(const std::string& name, const std::string& bytes, std::string& reason) {
    // O_EXCL makes the existence check and the creation one step, so two processes cannot both get
    // the same name.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return new_file_result::exists;
        reason = std::strerror(errno);
        return new_file_result::failed;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from `done`; empty input
        // skips it and leaves an empty file.
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Read errno first: close and unlink may overwrite it.
            reason = written < 0 ? std::strerror(errno) : "nothing could be written";
            close(fd);
            unlink(name.c_str());
            return new_file_result::failed;
        }
        done += static_cast<std::size_t>(written);
    }
    // A full disk may only show when the file is closed.
    if (close(fd) != 0) {
        reason = std::strerror(errno);
        unlink(name.c_str());
        return new_file_result::failed;
    }
    return new_file_result::written;
}

bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}
