// Whole-file reads and writes, the same on both systems: binary stdio.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files_internal.h"
#include "platform.h"

namespace {

// Closes the file on early returns; the result of that close is lost, which is why file_write
// closes by hand.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

}  // namespace

bool file_write(const std::string& name, const std::string& bytes) {
    file_handle f(std::fopen(name.c_str(), "wb"));
    if (!f) return false;
    const bool all = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    // Buffered bytes may fail only at the close, so its result counts too. It stands before the &&
    // so that the file is closed even after a short write.
    return std::fclose(f.release()) == 0 && all;
}

std::optional<std::string> file_read(const std::string& name, std::string& why) {
    // Cleared so that an error number left by earlier calls is not reported as the reason.
    errno = 0;
    if (!is_plain_entry(name)) {
        why = errno != 0 ? std::strerror(errno) : "not found";
        return std::nullopt;
    }
    file_handle f(std::fopen(name.c_str(), "rb"));
    if (!f) {
        why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return std::nullopt;
    }
    std::string bytes;
    char block[8192];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.append(block, n);
    // fread gives 0 at the end of the file and on an error alike; after an error the bytes read so
    // far are dropped.
    if (std::ferror(f.get())) {
        why = errno != 0 ? std::strerror(errno) : "read error";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> file_read(const std::string& name) {
    std::string ignored;
    return file_read(name, ignored);
}
