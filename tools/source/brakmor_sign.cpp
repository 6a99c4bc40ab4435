// brakmor-sign: the publisher's tool for client updates. The secret key never exists unencrypted on
// disk: it is sealed with a passphrase, which is read from the terminal (without echo) or, with
// "--passphrase-fd N", as the first line of file descriptor N.
//
//   brakmor-sign keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//       Creates an Ed25519 key pair. The secret key file holds the secret sealed with the passphrase
//       (asked twice at the terminal), is created with permissions 0600 and is never overwritten.
//       The public key (32 bytes) is written raw to PUBLIC_KEY_FILE and printed in hex.
//   brakmor-sign manifest SECRET_KEY_FILE UPDATE_FOLDER VERSION [--rotation STATEMENT_FILE]
//       Writes UPDATE_FOLDER/update.manifest: the version the update brings and every file of the
//       folder with its size and hash, signed with the key (and carrying the rotation statement
//       that vouches for it, if given).
//   brakmor-sign rotate OLD_SECRET_KEY_FILE NEW_PUBLIC_KEY_FILE STATEMENT_FILE
//       Writes the statement, signed with the old key, that the new key may sign updates.
//   brakmor-sign public SECRET_KEY_FILE
//       Prints the public key of a secret key file in hex.

#include "no/signature.hpp"
#include "no/update_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* manifest_name{ "update.manifest" };
// Long enough that guessing it against a stolen file takes more than a weekend of hashing.
constexpr std::size_t min_passphrase_size{ 12 };

bool read_whole_file(const std::string& path, std::string& bytes) {
    std::ifstream file{ path, std::ios::binary };
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{});
    return !file.bad();
}

bool write_new_file(const std::string& path, const char* data, std::size_t size, mode_t mode, bool exclusive) {
    const int flags{ O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC) };
    const int file{ ::open(path.c_str(), flags, mode) };
    if (file < 0) {
        std::perror(path.c_str());
        return false;
    }
    std::size_t written{ 0 };
    while (written < size) {
        const ssize_t result{ ::write(file, data + written, size - written) };
        if (result <= 0) {
            std::perror(path.c_str());
            ::close(file);
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fsync(file) != 0) {
        std::perror(path.c_str());
    }
    return ::close(file) == 0;
}

// One line from the descriptor, without its newline. Byte by byte, so nothing after the line is
// taken from a pipe shared with others.
std::optional<std::string> read_line(int descriptor) {
    std::string line;
    char c{ 0 };
    for (;;) {
        const ssize_t result{ ::read(descriptor, &c, 1) };
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            // An end without a newline ends the line; an end before any byte is no line at all.
            if (line.empty()) {
                return std::nullopt;
            }
            return line;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// Where the passphrase comes from: a descriptor named on the command line, else the terminal.
struct passphrase_source {
    int descriptor{ -1 };
};

std::optional<std::string> ask_terminal(const char* prompt) {
    const int terminal{ ::open("/dev/tty", O_RDWR | O_CLOEXEC) };
    if (terminal < 0) {
        std::fprintf(stderr, "No terminal to ask the passphrase on; give it with --passphrase-fd N.\n");
        return std::nullopt;
    }
    termios saved{};
    const bool is_terminal{ ::tcgetattr(terminal, &saved) == 0 };
    if (is_terminal) {
        termios quiet{ saved };
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(terminal, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] const ssize_t shown{ ::write(terminal, prompt, std::strlen(prompt)) };
    auto line = read_line(terminal);
    if (is_terminal) {
        ::tcsetattr(terminal, TCSAFLUSH, &saved);
    }
    [[maybe_unused]] const ssize_t ended{ ::write(terminal, "\n", 1) };
    ::close(terminal);
    return line;
}

std::optional<std::string> passphrase(const passphrase_source& source, bool confirm) {
    if (source.descriptor >= 0) {
        auto line = read_line(source.descriptor);
        if (!line) {
            std::fprintf(stderr, "No passphrase arrived on descriptor %d.\n", source.descriptor);
        }
        return line;
    }
    auto first = ask_terminal("Passphrase: ");
    if (!first || !confirm) {
        return first;
    }
    auto second = ask_terminal("The passphrase again: ");
    if (!second || *second != *first) {
        std::fprintf(stderr, "The two passphrases differ.\n");
        if (second) {
            no::wipe_secret(*second);
        }
        no::wipe_secret(*first);
        return std::nullopt;
    }
    no::wipe_secret(*second);
    return first;
}

// The secret key of a sealed key file, or nothing (said why on standard error).
std::optional<std::string> open_secret_key(const std::string& path, const passphrase_source& source) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        std::perror(path.c_str());
        return std::nullopt;
    }
    if ((status.st_mode & 077) != 0) {
        std::fprintf(stderr, "%s can be read by other users: it is not used. Give it permissions 0600 (chmod 600) and make a new key\n"
                             "if others may have read it.\n", path.c_str());
        return std::nullopt;
    }
    std::string sealed;
    if (!read_whole_file(path, sealed)) {
        std::fprintf(stderr, "Cannot read %s.\n", path.c_str());
        return std::nullopt;
    }
    auto phrase = passphrase(source, false);
    if (!phrase) {
        return std::nullopt;
    }
    auto secret = no::open_with_passphrase(sealed, *phrase);
    no::wipe_secret(*phrase);
    if (!secret || secret->size() != no::signature_secret_key_size) {
        std::fprintf(stderr, "%s does not open with that passphrase (or is not a key file made by brakmor-sign keygen).\n", path.c_str());
        return std::nullopt;
    }
    return secret;
}

std::optional<std::string> read_public_key(const std::string& path) {
    std::string key;
    if (!read_whole_file(path, key) || key.size() != no::signature_public_key_size) {
        std::fprintf(stderr, "%s is not a public key file made by brakmor-sign keygen.\n", path.c_str());
        return std::nullopt;
    }
    return key;
}

int generate_keys(const std::string& secret_path, const std::string& public_path, const passphrase_source& source) {
    if (fs::exists(fs::symlink_status(secret_path))) {
        std::fprintf(stderr, "%s exists; an existing key file is never replaced.\n", secret_path.c_str());
        return 1;
    }
    auto phrase = passphrase(source, true);
    if (!phrase) {
        return 1;
    }
    if (phrase->size() < min_passphrase_size) {
        std::fprintf(stderr, "The passphrase must have at least %zu characters.\n", min_passphrase_size);
        no::wipe_secret(*phrase);
        return 1;
    }
    no::signature_keys keys{ no::make_signature_keys() };
    const std::string sealed{ no::seal_with_passphrase(keys.secret_key, *phrase) };
    no::wipe_secret(*phrase);
    no::wipe_secret(keys.secret_key);
    if (sealed.empty()) {
        std::fprintf(stderr, "Cannot seal the secret key (out of memory?).\n");
        return 1;
    }
    if (!write_new_file(secret_path, sealed.data(), sealed.size(), 0600, true)) {
        std::fprintf(stderr, "The secret key was not written (an existing key file is never replaced).\n");
        return 1;
    }
    if (!write_new_file(public_path, keys.public_key.data(), keys.public_key.size(), 0644, false)) {
        return 1;
    }
    std::printf("%s\n", no::hex_from_bytes(keys.public_key).c_str());
    return 0;
}

// Every file the update service offers from the folder, by the same rules: a link, a hidden file,
// a key file or one others may not read would not be offered, so the manifest is refused rather
// than listing a file no client will get (or a secret that should not be there at all).
bool list_update_files(const fs::path& folder, std::vector<no::manifest_file>& files) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "%s is not a folder.\n", folder.c_str());
        return false;
    }
    bool fit{ true };
    for (auto entry = fs::recursive_directory_iterator{ folder, error }; !error && entry != fs::recursive_directory_iterator{};
         entry.increment(error)) {
        const std::string name{ fs::relative(entry->path(), folder).generic_string() };
        const auto refuse = [&](const char* why) {
            std::fprintf(stderr, "%s: %s; move it out of the update folder.\n", name.c_str(), why);
            fit = false;
        };
        if (entry->is_symlink()) {
            refuse("a link, which the update service never follows");
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_directory()) {
            if (entry->path().filename().string().front() == '.') {
                refuse("a hidden folder, which the update service never offers");
                entry.disable_recursion_pending();
            }
            continue;
        }
        if (name == manifest_name) {
            continue;
        }
        const std::string leaf{ entry->path().filename().string() };
        if (!entry->is_regular_file()) {
            refuse("not a plain file");
        } else if (leaf.front() == '.' || leaf.ends_with(".secret") || leaf.ends_with(".key")) {
            refuse("a hidden or key file, which the update service never offers");
        } else if ((entry->status().permissions() & fs::perms::others_read) == fs::perms::none) {
            refuse("others may not read it, so the update service does not offer it");
        } else {
            std::string bytes;
            if (!read_whole_file(entry->path().string(), bytes)) {
                std::fprintf(stderr, "Cannot read %s.\n", entry->path().c_str());
                return false;
            }
            files.push_back({ name, static_cast<int64_t>(bytes.size()), no::content_hash(bytes) });
        }
    }
    if (error) {
        std::fprintf(stderr, "Cannot list %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return fit;
}

int write_manifest(const std::string& secret_path, const std::string& folder, const std::string& version_text, const std::string& rotation_path,
                   const passphrase_source& source) {
    char* end{ nullptr };
    const long long version{ std::strtoll(version_text.c_str(), &end, 10) };
    if (version_text.empty() || *end != '\0' || version <= 0 || version > INT32_MAX) {
        std::fprintf(stderr, "The version must be a positive whole number, not \"%s\".\n", version_text.c_str());
        return 2;
    }
    std::string rotation;
    std::optional<no::key_rotation> statement;
    if (!rotation_path.empty()) {
        std::string error;
        if (read_whole_file(rotation_path, rotation)) {
            statement = no::read_key_rotation(rotation, error);
        }
        if (!statement || !no::rotation_is_signed(*statement)) {
            std::fprintf(stderr, "%s is not a rotation statement made by brakmor-sign rotate.\n", rotation_path.c_str());
            return 1;
        }
    }
    std::vector<no::manifest_file> files;
    if (!list_update_files(folder, files)) {
        return 1;
    }
    auto secret = open_secret_key(secret_path, source);
    if (!secret) {
        return 1;
    }
    if (statement && statement->new_key != no::public_key_of(*secret)) {
        std::fprintf(stderr, "The rotation statement vouches for another key than %s.\n", secret_path.c_str());
        no::wipe_secret(*secret);
        return 1;
    }
    const std::string manifest{ no::write_update_manifest(static_cast<int32_t>(version), rotation, files, *secret) };
    no::wipe_secret(*secret);
    const std::string path{ (fs::path{ folder } / manifest_name).string() };
    if (manifest.empty() || !write_new_file(path, manifest.data(), manifest.size(), 0644, false)) {
        return 1;
    }
    std::printf("%s (%zu files)\n", path.c_str(), files.size());
    return 0;
}

int write_rotation(const std::string& old_secret_path, const std::string& new_public_path, const std::string& statement_path,
                   const passphrase_source& source) {
    const auto new_key = read_public_key(new_public_path);
    if (!new_key) {
        return 1;
    }
    auto secret = open_secret_key(old_secret_path, source);
    if (!secret) {
        return 1;
    }
    const std::string statement{ no::write_key_rotation(*secret, *new_key) };
    no::wipe_secret(*secret);
    if (statement.empty() || !write_new_file(statement_path, statement.data(), statement.size(), 0644, false)) {
        return 1;
    }
    std::printf("%s", statement.c_str());
    return 0;
}

int print_public_key(const std::string& secret_path, const passphrase_source& source) {
    auto secret = open_secret_key(secret_path, source);
    if (!secret) {
        return 1;
    }
    std::printf("%s\n", no::hex_from_bytes(no::public_key_of(*secret)).c_str());
    no::wipe_secret(*secret);
    return 0;
}

void print_usage() {
    std::fputs("Usage:\n"
               "  brakmor-sign keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
               "  brakmor-sign manifest SECRET_KEY_FILE UPDATE_FOLDER VERSION [--rotation STATEMENT_FILE]\n"
               "  brakmor-sign rotate OLD_SECRET_KEY_FILE NEW_PUBLIC_KEY_FILE STATEMENT_FILE\n"
               "  brakmor-sign public SECRET_KEY_FILE\n"
               "Each takes --passphrase-fd N to read the passphrase from descriptor N instead of the terminal.\n",
               stderr);
}

}

int main(int argc, char** argv) {
    if (!no::initialise_signatures()) {
        std::fprintf(stderr, "Cannot initialise the signature library.\n");
        return 1;
    }
    std::vector<std::string> arguments;
    passphrase_source source;
    std::string rotation_path;
    for (int index{ 1 }; index < argc; index++) {
        const std::string argument{ argv[index] };
        if ((argument == "--passphrase-fd" || argument == "--rotation") && index + 1 < argc) {
            const std::string value{ argv[++index] };
            if (argument == "--rotation") {
                rotation_path = value;
                continue;
            }
            char* end{ nullptr };
            const long descriptor{ std::strtol(value.c_str(), &end, 10) };
            if (value.empty() || *end != '\0' || descriptor < 0 || descriptor > 1024) {
                print_usage();
                return 2;
            }
            source.descriptor = static_cast<int>(descriptor);
        } else if (argument.starts_with("--")) {
            print_usage();
            return 2;
        } else {
            arguments.push_back(argument);
        }
    }
    const std::string command{ arguments.empty() ? "" : arguments[0] };
    const std::size_t count{ arguments.size() };
    if (command != "manifest" && !rotation_path.empty()) {
        print_usage();
        return 2;
    }
    if (command == "keygen" && count == 3) {
        return generate_keys(arguments[1], arguments[2], source);
    }
    if (command == "manifest" && count == 4) {
        return write_manifest(arguments[1], arguments[2], arguments[3], rotation_path, source);
    }
    if (command == "rotate" && count == 4) {
        return write_rotation(arguments[1], arguments[2], arguments[3], source);
    }
    if (command == "public" && count == 2) {
        return print_public_key(arguments[1], source);
    }
    print_usage();
    return 2;
}
