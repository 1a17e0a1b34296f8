/*
 * Gives the fuzz targets their common helpers: turning raw input into strings, reporting a
 * difference, and isolating a run in a directory of its own. enter_private_directory has to come
 * first, before libFuzzer reads its arguments, because it rewrites them against the starting
 * folder and then changes the current one. It leaves the new path in private_directory, which the
 * exit handler reads to clean up. mismatch ends the process through abort, which runs no exit
 * handlers, so after a mismatch the directory stays behind.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path private_directory;

void remove_private_directory() {
    // The process steps out first, so that it does not stand in the folder being deleted; errors
    // are dropped, since nothing can act on them during exit.
    if (private_directory.empty()) return;
    std::error_code ignored;
    std::filesystem::current_path(private_directory.parent_path(), ignored);
    std::filesystem::remove_all(private_directory, ignored);
}

}  // namespace

std::string input_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

std::string shown(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "\"";
    for (char c : bytes) {
        // Unsigned, so that bytes from 0x80 up give table indexes 8 to 15 and not negative ones:
        // 0xE9 becomes \xE9.
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (code >= 0x20 && code < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += digits[code >> 4];
            text += digits[code & 0xF];
        }
    }
    return text + "\"";
}

void mismatch(const char* what, const std::string& input, const std::string& expected,
              const std::string& got) {
    std::fprintf(stderr, "\nMISMATCH: %s\n  input:    %s\n  expected: %s\n  got:      %s\n", what,
                 shown(input).c_str(), shown(expected).c_str(), shown(got).c_str());
    std::fflush(stderr);
    std::abort();
}

void enter_private_directory(int* argc, char*** argv) {
    // Static, because argv goes on pointing into both vectors after the return.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    const std::filesystem::path start = std::filesystem::current_path();
    const auto absolute = [&](const std::string& path) {
        return path.empty() ? path : (start / path).string();
    };
    bool artifacts_placed = false;
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        if (i > 0 && argument[0] != '-') {
            argument = absolute(argument);
        } else if (i > 0) {
            const std::size_t equals = argument.find('=');
            // Without an equals sign the flag stays empty, matches no branch below and the
            // argument passes unchanged.
            const std::string flag = argument.substr(0, equals == std::string::npos ? 0 : equals);
            std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
            if (flag == "-artifact_prefix" || flag == "-exact_artifact_path") {
                artifacts_placed = true;
                argument = flag + "=" + (value.empty() ? start.string() + "/" : absolute(value));
            } else if (flag == "-dict" || flag == "-merge_control_file" || flag == "-features_dir" ||
                       flag == "-data_flow_trace") {
                argument = flag + "=" + absolute(value);
            } else if (flag == "-seed_inputs") {
                if (value[0] == '@') {
                    value = "@" + absolute(value.substr(1));
                } else {
                    std::string joined;
                    // A text of n characters has at most n + 1 pieces, so this limit cuts nothing
                    // short.
                    for (const std::string& input : split_at(value, ',', value.size() + 1))
                        joined += (joined.empty() ? "" : ",") + absolute(input);
                    value = joined;
                }
                argument = flag + "=" + value;
            }
        }
        arguments.push_back(argument);
    }
    if (!artifacts_placed) arguments.push_back("-artifact_prefix=" + start.string() + "/");
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings.
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // libFuzzer insists on its own first argument, unchanged.
    pointers[0] = (*argv)[0];
    *argc = static_cast<int>(arguments.size());
    *argv = pointers.data();

    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fuzzwork.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    private_directory = pattern;
    std::filesystem::current_path(private_directory);
    // Registered after private_directory was constructed, so the handler runs before that path is
    // destroyed.
    std::atexit(remove_private_directory);
}

std::vector<std::string> split_at(const std::string& text, char separator, std::size_t most) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    // With most at 0 or 1 the loop is skipped and the whole text is one piece; "a,b,c" with 2
    // gives "a" and "b,c".
    while (parts.size() + 1 < most) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string::npos) break;
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

unsigned take_byte(std::string& text) {
    if (text.empty()) return 0;
    const auto byte = static_cast<unsigned char>(text[0]);
    text.erase(0, 1);
    return byte;
}
