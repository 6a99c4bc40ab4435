// brakmor-sign: the publisher's signing tool for client updates.
//
//   brakmor-sign keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//       Creates an Ed25519 key pair. The secret key file is created with permissions 0600 and is
//       never overwritten; keep it outside the repository and outside the update folder. The public
//       key (32 bytes) is written raw to PUBLIC_KEY_FILE and printed in hex for the client setting.
//   brakmor-sign sign SECRET_KEY_FILE EXECUTABLE
//       Writes the detached signature (64 bytes) of EXECUTABLE as "signature.ed25519" beside it.

#include "no/signature.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool read_whole_file(const std::string& path, std::string& bytes) {
    std::ifstream file{ path, std::ios::binary };
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{});
    return !file.bad();
}

bool write_new_file(const std::string& path, const char* data, std::size_t size, mode_t mode, bool exclusive) {
    const int flags{ O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC) };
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
    return ::close(file) == 0;
}

int generate_keys(const std::string& secret_path, const std::string& public_path) {
    no::signature_keys keys{ no::make_signature_keys() };
    const bool written{ write_new_file(secret_path, keys.secret_key.data(), keys.secret_key.size(), 0600, true) };
    no::wipe_secret(keys.secret_key);
    if (!written) {
        std::fprintf(stderr, "The secret key was not written (an existing key file is never replaced).\n");
        return 1;
    }
    if (!write_new_file(public_path, keys.public_key.data(), keys.public_key.size(), 0644, false)) {
        return 1;
    }
    std::printf("%s\n", no::hex_from_bytes(keys.public_key).c_str());
    return 0;
}

int sign_executable(const std::string& secret_path, const std::string& executable_path) {
    struct stat status {};
    if (::stat(secret_path.c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
        std::fprintf(stderr, "%s can be read by other users: it is not used. Give it permissions 0600 (chmod 600) and make a new key\n"
                             "if others may have read it.\n", secret_path.c_str());
        return 1;
    }
    std::string secret_key;
    if (!read_whole_file(secret_path, secret_key) || secret_key.size() != no::signature_secret_key_size) {
        std::fprintf(stderr, "%s is not a secret key file made by brakmor-sign keygen.\n", secret_path.c_str());
        no::wipe_secret(secret_key);
        return 1;
    }
    std::string executable;
    if (!read_whole_file(executable_path, executable)) {
        std::fprintf(stderr, "Cannot read %s.\n", executable_path.c_str());
        no::wipe_secret(secret_key);
        return 1;
    }
    const std::string signature{ no::sign_detached(executable, secret_key) };
    no::wipe_secret(secret_key);
    const auto signature_path = std::filesystem::path{ executable_path }.parent_path() / "signature.ed25519";
    if (!write_new_file(signature_path.string(), signature.data(), signature.size(), 0644, false)) {
        return 1;
    }
    std::printf("%s\n", signature_path.string().c_str());
    return 0;
}

void print_usage() {
    std::fputs("Usage:\n"
               "  brakmor-sign keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
               "  brakmor-sign sign SECRET_KEY_FILE EXECUTABLE\n",
               stderr);
}

}

int main(int argc, char** argv) {
    if (!no::initialise_signatures()) {
        std::fprintf(stderr, "Cannot initialise the signature library.\n");
        return 1;
    }
    const std::string command{ argc > 1 ? argv[1] : "" };
    if (command == "keygen" && argc == 4) {
        return generate_keys(argv[2], argv[3]);
    }
    if (command == "sign" && argc == 4) {
        return sign_executable(argv[2], argv[3]);
    }
    print_usage();
    return 2;
}
