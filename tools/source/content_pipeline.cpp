// Generates the game's content into the asset folder: the definition files, the world "main"
// and the terrain and sky textures. Same bytes on every run.
// Usage: content_pipeline ASSET_FOLDER

#include "content/pipeline.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ASSET_FOLDER\n", argv[0]);
        return 2;
    }
    const auto begin = std::chrono::steady_clock::now();
    try {
        content::generate_content(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "content_pipeline: %s\n", error.what());
        return 1;
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("content_pipeline: %zu files generated in %.2f s\n", content::generated_files().size(), seconds);
    return 0;
}
