// Writes the seed corpora of the fuzz targets: valid inputs of every kind, made with the project's
// own writers, one folder per target under the given root.
// Usage: fuzz_corpus ROOT

#include "io_stream.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct seed {
    std::string target;
    std::string name;
    std::function<void(no::io_stream&)> write;
};

void save(const std::string& root, const seed& entry) {
    no::io_stream stream;
    entry.write(stream);
    no::write_file(root + "/" + entry.target + "/" + entry.name, stream);
}

std::vector<seed> seeds() {
    return {
        { "io_stream", "scalars", [](no::io_stream& s) {
              s.write<uint8_t>(12);
              for (uint8_t op{ 0 }; op < 12; op++) {
                  s.write<uint8_t>(op);
                  s.write<int64_t>(0x0102030405060708);
              }
          } },
        { "io_stream", "strings", [](no::io_stream& s) {
              s.write<uint8_t>(4);
              s.write<uint8_t>(7);
              s.write(std::string{ "Brakmor" });
              s.write<uint8_t>(7);
              s.write<uint32_t>(1000);
              s.write<uint8_t>(11);
              s.write(std::string{ "copy" });
          } },
    };
}

}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: fuzz_corpus ROOT\n");
        return 2;
    }
    for (const auto& entry : seeds()) {
        save(argv[1], entry);
    }
    return 0;
}
