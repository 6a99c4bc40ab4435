#pragma once

// Publisher keys made on the spot for one test, and the signed manifests of scripted updates.

#include "update_peer.hpp"

#include "no/signature.hpp"
#include "no/update_manifest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace client_test {

struct key_pair {
    no::signature_keys keys{ no::make_signature_keys() };
    std::string public_hex{ no::hex_from_bytes(keys.public_key) };

    // The manifest of these files as the update's first file.
    update_file manifest(const std::vector<update_file>& files, int32_t version, const std::string& rotation = "") const {
        std::vector<no::manifest_file> listed;
        for (const auto& file : files) {
            listed.push_back({ file.name, static_cast<int64_t>(file.bytes.size()), no::content_hash(file.bytes) });
        }
        return update_file{ "update.manifest", no::write_update_manifest(version, rotation, listed, keys.secret_key) };
    }
};

}
