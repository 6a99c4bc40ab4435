/*
 * Writes, reads and judges a signed text manifest that lists files by size, hash and name. The
 * signature covers the text before the "signed" line, and reading keeps exactly those bytes for
 * the later check. read_update_manifest checks form alone, so manifest_is_trusted must pass before
 * the contents are relied on. A key rotation, signed by an old key, lets a client that trusts that
 * key accept a manifest signed by its successor. Keys, hashes and signatures are hexadecimal in
 * the text and raw bytes in memory.
 */
#include "no/update_manifest.hpp"
#include "no/signature.hpp"

#include <algorithm>
#include <charconv>

namespace no {

namespace {

constexpr std::string_view first_line{ "brakmor update manifest 1\n" };
constexpr std::string_view rotation_prefix{ "brakmor key rotation 1\n" };

// Lower-case hexadecimal of exactly size bytes.
std::optional<std::string> lower_hex(std::string_view hex, std::size_t size) {
    // bytes_from_hex would also take upper case; refusing it here leaves each value a single
    // spelling.
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return std::nullopt;
    }
    return bytes_from_hex(hex, size);
}

// A decimal number without sign or leading zeros, within [0, limit].
template<typename Number>
std::optional<Number> decimal(std::string_view text, Number limit) {
    // "0" passes and "007" does not. The sign is tested here because from_chars would read "-0" as
    // 0.
    if (text.empty() || (text.size() > 1 && text.front() == '0') || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    Number value{ 0 };
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end comparison rejects trailing characters, as in "12x"; a number too large for the type
    // arrives as an error.
    if (error != std::errc{} || end != text.data() + text.size() || value < 0 || value > limit) {
        return std::nullopt;
    }
    return value;
}

// The next space-separated field of a line; the rest stays in line.
std::string_view take_field(std::string_view& line) {
    // "a b" gives "a" and leaves "b". Without a space the whole line is the field and nothing is
    // left, and two spaces in a row give an empty field.
    const std::size_t space{ std::min(line.find(' '), line.size()) };
    const std::string_view field{ line.substr(0, space) };
    line.remove_prefix(std::min(space + 1, line.size()));
    return field;
}

std::optional<key_rotation> rotation_fields(std::string_view fields, std::string& error) {
    // These calls must stay in this order, since each take_field advances the view. The signature
    // takes all that remains, so an extra field makes its length wrong.
    const auto old_key = lower_hex(take_field(fields), signature_public_key_size);
    const auto new_key = lower_hex(take_field(fields), signature_public_key_size);
    const auto signature = lower_hex(fields, signature_size);
    if (!old_key || !new_key || !signature) {
        error = "a rotation line that is not two keys and a signature";
        return std::nullopt;
    }
    return key_rotation{ *old_key, *new_key, *signature };
}

}

// The signature covers the raw keys, not their hexadecimal. The prefix differs from a manifest's
// first line, so a signature made for one kind of statement does not fit the other.
std::string rotation_signed_bytes(std::string_view old_key, std::string_view new_key) {
    std::string bytes{ rotation_prefix };
    bytes.append(old_key);
    bytes.append(new_key);
    return bytes;
}

std::string write_key_rotation(std::string_view old_secret_key, std::string_view new_public_key) {
    const std::string old_key{ public_key_of(old_secret_key) };
    // public_key_of gives an empty string for a secret key of the wrong size, which ends here as
    // an empty result.
    if (old_key.empty() || new_public_key.size() != signature_public_key_size) {
        return {};
    }
    const std::string signature{ sign_detached(rotation_signed_bytes(old_key, new_public_key), old_secret_key) };
    return "rotation " + hex_from_bytes(old_key) + " " + hex_from_bytes(new_public_key) + " " + hex_from_bytes(signature) + "\n";
}

std::optional<key_rotation> read_key_rotation(std::string_view line, std::string& error) {
    constexpr std::string_view prefix{ "rotation " };
    // The line must include its newline, as write_key_rotation produces it.
    if (line.substr(0, prefix.size()) != prefix || line.empty() || line.back() != '\n') {
        error = "not a rotation statement";
        return std::nullopt;
    }
    line.remove_prefix(prefix.size());
    line.remove_suffix(1);
    return rotation_fields(line, error);
}

// This shows that the old key's holder named the new key. Whether the old key itself is trusted is
// decided in manifest_is_trusted.
bool rotation_is_signed(const key_rotation& rotation) {
    return verify_detached(rotation_signed_bytes(rotation.old_key, rotation.new_key), rotation.signature, rotation.old_key);
}

std::string write_update_manifest(int32_t version, std::string_view rotation_line, const std::vector<manifest_file>& files,
                                  std::string_view secret_key) {
    const std::string public_key{ public_key_of(secret_key) };
    if (public_key.empty()) {
        return {};
    }
    std::string text{ first_line };
    text += "version " + std::to_string(version) + "\n";
    // The line goes in unchanged, so it must be empty or a complete rotation line with its
    // newline. It stands between the version and the files because the reader accepts it nowhere
    // else.
    text.append(rotation_line);
    for (const auto& file : files) {
        text += "file " + std::to_string(file.size) + " " + hex_from_bytes(file.hash) + " " + file.name + "\n";
    }
    // The text signed here ends with the newline before the "signed" line, the same point at which
    // the reader cuts signed_bytes.
    const std::string signature{ sign_detached(text, secret_key) };
    text += "signed " + hex_from_bytes(public_key) + " " + hex_from_bytes(signature) + "\n";
    return text;
}

std::optional<update_manifest> read_update_manifest(std::string_view text, std::string& error) {
    if (text.substr(0, first_line.size()) != first_line) {
        error = "it does not begin as a manifest";
        return std::nullopt;
    }
    update_manifest manifest;
    std::size_t position{ first_line.size() };
    bool have_version{ false };
    bool have_files{ false };
    while (position < text.size()) {
        const std::size_t end{ text.find('\n', position) };
        if (end == std::string_view::npos) {
            error = "its last line does not end";
            return std::nullopt;
        }
        std::string_view line{ text.substr(position, end - position) };
        // Kept because position moves on to the next line, while the signed bytes end where the
        // "signed" line starts.
        const std::size_t line_start{ position };
        position = end + 1;
        const std::string_view kind{ take_field(line) };
        // The conditions in this chain enforce the order of lines: a second version, or a file
        // before the version, falls through to the unexpected-line error.
        if (kind == "version" && !have_version) {
            const auto version = decimal<int32_t>(line, INT32_MAX);
            if (!version || *version == 0) {
                error = "its version is not a positive number";
                return std::nullopt;
            }
            manifest.version = *version;
            have_version = true;
        } else if (kind == "rotation" && have_version && !manifest.rotation && !have_files) {
            manifest.rotation = rotation_fields(line, error);
            if (!manifest.rotation) {
                return std::nullopt;
            }
        } else if (kind == "file" && have_version) {
            const auto size = decimal<int64_t>(take_field(line), INT64_MAX);
            const auto hash = lower_hex(take_field(line), content_hash_size);
            // The name is the rest of the line, so it may contain spaces: after the size and hash,
            // "my file.txt" is kept whole.
            if (!size || !hash || line.empty()) {
                error = "a file line that is not a size, a hash and a name";
                return std::nullopt;
            }
            // The cast lets UTF-8 bytes of 128 and above pass where char is signed. A carriage
            // return is refused, so lines ending in CR LF do not parse.
            if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; })) {
                error = "a file name with a control character";
                return std::nullopt;
            }
            manifest.files.push_back({ std::string{ line }, *size, *hash });
            have_files = true;
        } else if (kind == "signed" && have_version) {
            const auto key = lower_hex(take_field(line), signature_public_key_size);
            const auto signature = lower_hex(line, signature_size);
            if (!key || !signature) {
                error = "a signed line that is not a key and a signature";
                return std::nullopt;
            }
            // The signature does not cover what comes after it, so the "signed" line must be the
            // last.
            if (position != text.size()) {
                error = "something follows its signature";
                return std::nullopt;
            }
            manifest.signing_key = *key;
            manifest.signature = *signature;
            // The original bytes are copied instead of being written anew from the fields, because
            // verification needs them exactly as signed.
            manifest.signed_bytes = std::string{ text.substr(0, line_start) };
            return manifest;
        } else {
            error = "an unexpected line \"" + std::string{ kind } + "\"";
            return std::nullopt;
        }
    }
    // Reached when the lines run out before a "signed" line, including when nothing follows the
    // first line.
    error = "it is not signed";
    return std::nullopt;
}

bool manifest_is_trusted(const update_manifest& manifest, const std::vector<std::string>& trusted_keys, std::string& error) {
    // Trusted keys are compared as raw bytes, the form in which signing_key is held, so
    // hexadecimal keys would not match.
    const auto trusted = [&](const std::string& key) { return std::find(trusted_keys.begin(), trusted_keys.end(), key) != trusted_keys.end(); };
    // The key used here comes from the manifest itself, so a match shows that the bytes are intact
    // but not that the signer is trusted; the tests below settle that.
    if (!verify_detached(manifest.signed_bytes, manifest.signature, manifest.signing_key)) {
        error = "its signature does not match its bytes";
        return false;
    }
    // A statement that rides along must hold whoever signed the manifest: a damaged or misdirected
    // one is damage, never ignored.
    bool vouched{ false };
    if (manifest.rotation) {
        const key_rotation& rotation{ *manifest.rotation };
        // A rotation to some other key would say nothing about this manifest's signer.
        if (rotation.new_key != manifest.signing_key) {
            error = "its key rotation names another key than the one that signed it";
            return false;
        }
        if (!rotation_is_signed(rotation)) {
            error = "its key rotation's signature does not match";
            return false;
        }
        // If the client trusts A and the manifest is signed by B, a valid rotation from A to B is
        // enough. A client that already trusts B passes the next test even when it does not know
        // A.
        vouched = trusted(rotation.old_key);
    }
    if (!vouched && !trusted(manifest.signing_key)) {
        error = manifest.rotation ? "its key rotation is vouched for by a key this client does not trust" : "it is signed by a key this client does not trust";
        return false;
    }
    return true;
}

}
