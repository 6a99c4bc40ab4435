// Writes the seed corpora of the fuzz targets: valid inputs of every kind, made with the project's
// own writers, one folder per target under the given root.
// Usage: fuzz_corpus ROOT

#include "content/definitions.hpp"
#include "content/pipeline.hpp"
#include "content/world.hpp"
#include "game_models.hpp"
#include "game/character.hpp"
#include "game/gamevar.hpp"
#include "no/io_stream.hpp"
#include "game/item.hpp"
#include "no/network.hpp"
#include "game/object.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/signature.hpp"
#include "no/update_manifest.hpp"
#include "no/wav.hpp"
#include "tools/sound_synthesis.hpp"
#include "game/world_objects.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "game_scripts.hpp"
#include "game/world_files.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// One corpus file in waiting: the folder it goes in, its file name, and a function that fills a
// stream with its bytes. The function runs when save is called, not when the list is built, so a
// writer that first loads object definitions does so right before its own bytes are made.
struct seed {
    std::string target;
    std::string name;
    std::function<void(no::io_stream&)> write;
};

// Each entry gets a fresh stream, so a file holds just what its own writer put there. The entry
// "io_stream", "scalars" ends up as ROOT/io_stream/scalars.
void save(const std::string& root, const seed& entry) {
    no::io_stream stream;
    entry.write(stream);
    no::write_file(root + "/" + entry.target + "/" + entry.name, stream);
}

// Definition 0 keeps its default values apart from the id, 1 is a character and 2 is a plain
// object with a model and an examine text. The world_objects_file seeds refer to 1 and 2 by
// number, so changing the order or the types here changes what those seeds mean.
std::vector<object_definition> sample_definitions() {
    std::vector<object_definition> definitions(3);
    for (int32_t id{ 0 }; id < 3; id++) {
        // The id equals the position in the list, which is what lets the lines below fill in
        // definitions 1 and 2 by index.
        definitions[id].id = id;
    }
    definitions[1].type = character_object_type;
    definitions[1].name = "Adventurer";
    definitions[2].name = "Oak tree";
    definitions[2].model = "tree_oak";
    definitions[2].examine_text = "A sturdy oak.";
    return definitions;
}

// Passes the sample list through the definition file format, because the loader reads from a
// stream. The loaded definitions are shared by the whole program, so callers have to mind which
// set is loaded at the time they look up an id.
void load_sample_definitions() {
    no::io_stream stream;
    write_object_definitions(stream, sample_definitions());
    load_object_definitions(stream);
}

// PNG seeds are written by the PNG writer itself.
void save_png_seeds(const std::string& root) {
    no::surface image{ 3, 2, no::pixel_format::rgba, 0x80FF4020 };
    std::filesystem::create_directories(root + "/png");
    no::save_png(image, root + "/png/small_rgba.png");
}

// The game's own content as the pipeline generates it: the definition files, the chunk files of
// the village and of the lake (with its water quad), and the village's part of the world's objects
// file. The world_objects_file target decodes against its own three definitions (1 a character, 2
// not), so the village's characters become definition 1 and everything else definition 2 there.
void save_content_seeds(const std::string& root) {
    const std::vector<seed> content_seeds{
        { "objects_data", "generated", [](no::io_stream& s) { write_object_definitions(s, content::object_definitions()); } },
        { "items_data", "generated", [](no::io_stream& s) { write_item_definitions(s, content::item_definitions()); } },
        { "quests_data", "generated", [](no::io_stream& s) { content::quest_definitions().write(s); } },
    };
    for (const auto& entry : content_seeds) {
        save(root, entry);
    }
    // The placements made below carry ids of the generated definitions, so that set has to be
    // loaded before the loop asks get_definition for their types.
    no::io_stream definitions;
    write_object_definitions(definitions, content::object_definitions());
    load_object_definitions(definitions);
    content::generated_world world{ content::generate_world() };
    for (const auto& [cx, cy] : { std::pair{ 1, 1 }, { 2, 1 } }) {
        no::io_stream chunk;
        write_chunk(chunk, world.chunk(cx, cy));
        no::write_file(root + "/chunk_file/main_" + std::to_string(cx) + "_" + std::to_string(cy), chunk);
    }
    std::vector<content::placement> village;
    // Each placement is taken by value because its definition id is rewritten. The world keeps its
    // full list until the loop is done, then gets the village in its place.
    for (content::placement placed : world.objects) {
        // The spawn tile is two-dimensional, so its y is compared with the z of the position;
        // height plays no part.
        const float dx{ placed.position.x - content::spawn_tile.x };
        const float dz{ placed.position.z - content::spawn_tile.y };
        // Compares squared distances, so no root is needed. An object 12 and 15 tiles away gives
        // 369 and is kept; one at 12 and 16 gives exactly 400 and is left out.
        if (dx * dx + dz * dz < 20.0f * 20.0f) {
            // The lookup uses the old generated id and must happen before that id is overwritten,
            // and while the generated definitions are still loaded.
            placed.definition_id = get_definition(placed.definition_id).type == character_object_type ? 1 : 2;
            village.push_back(placed);
        }
    }
    world.objects = village;
    // From here on ids 1 and 2 mean the sample definitions, which match the ids just given to the
    // village. Loading them before the loop would make it look up generated ids in a list of
    // three.
    load_sample_definitions();
    no::io_stream objects;
    content::write_world_objects(objects, world);
    no::write_file(root + "/world_objects_file/village", objects);
}

// WAV seeds: the game's own sounds, each cut to its first 4096 samples so the fuzzer's inputs stay
// small enough to mutate quickly, and one stereo file.
void save_wav_seeds(const std::string& root) {
    for (const auto& sound : synthesise_sounds()) {
        std::vector<int16_t> samples{ sound.source.samples() };
        // The smaller of the two sizes is taken because resize would otherwise pad a short sound
        // with zeros: 3000 samples stay 3000, while 10000 become 4096.
        samples.resize(std::min<std::size_t>(samples.size(), 4096));
        no::write_file(root + "/wav/" + sound.name + ".wav", no::write_wav(no::pcm_source{ std::move(samples), sound.source.frequency(), 1 }));
    }
    // Four samples over two channels make two frames, (1, -1) and (1000, -1000), so the channels
    // differ in each frame.
    no::write_file(root + "/wav/stereo.wav", no::write_wav(no::pcm_source{ { 1, -1, 1000, -1000 }, 22050, 2 }));
}

// The records of the game_state target (see game_state_fuzzer.cpp).
class game_records {
public:
    // Keeps a reference to the caller's stream, which has to outlive the records. Nothing is
    // written yet; each call below appends one record and returns the object, so that a seed reads
    // as one chain in the order of its bytes.
    explicit game_records(no::io_stream& stream) : stream{ stream } {}
    // Record kind 0: the kind, a length byte and the message as its own write method produces it.
    // The message goes to a separate stream first because its length has to stand before it. One
    // byte holds the length, so a message may take at most 255 bytes.
    template<typename Message>
    game_records& message(const Message& message) {
        no::io_stream payload;
        message.write(payload);
        stream.write<uint8_t>(0);
        stream.write<uint8_t>(static_cast<uint8_t>(payload.size()));
        stream.write_raw(payload.data(), payload.size());
        return *this;
    }
    // A character on tile (64 + x, 64 + y) of the fuzz world.
    game_records& enter(bool own, int instance_id, int x, int y, int life) {
        // Record kind 1, six bytes in all. enter(true, 5, 36, 36, 10) writes 1, 1, 5, 36, 36, 10
        // and puts the character on tile (100, 100). Each value has to fit in one byte.
        stream.write<uint8_t>(1);
        for (const int value : { own ? 1 : 0, instance_id, x, y, life }) {
            stream.write<uint8_t>(static_cast<uint8_t>(value));
        }
        return *this;
    }
    // Record kind 2 in a single byte, with the kind in the low two bits and the count in the six
    // above. ticks(20) gives 2 + 80 = 82 and ticks(63) gives 254; 63 is the largest count that
    // fits.
    game_records& ticks(int count) {
        stream.write<uint8_t>(static_cast<uint8_t>(2 | (count << 2)));
        return *this;
    }
    // Record kind 3, with both offsets scaled by 8 and stored as signed bytes: menu(-1, 3) writes
    // 3, -8, 24. Offsets from -16 to 15 fit.
    game_records& menu(int dx, int dy) {
        stream.write<uint8_t>(3);
        stream.write<int8_t>(static_cast<int8_t>(dx * 8));
        stream.write<int8_t>(static_cast<int8_t>(dy * 8));
        return *this;
    }

private:
    no::io_stream& stream;
};

// The records of the server_session target (see server_session_fuzzer.cpp), one tick after each.
class session_script {
public:
    // The options byte is the first byte of the input, before all records, so a script is made
    // once per stream and before anything else is written to it.
    explicit session_script(no::io_stream& stream, uint8_t options = 0) : stream{ stream } {
        stream.write<uint8_t>(options);
    }
    // In these records the low two bits hold the slot, 0 to 3, and the two bits above hold the
    // kind: 0 connects, 4 sends, 8 closes and 12 waits. A connect is therefore just the slot
    // number.
    session_script& connect(int slot) {
        stream.write<uint8_t>(static_cast<uint8_t>(slot));
        return *this;
    }
    // Writes 4 plus the slot, a length byte and the message, so a message to slot 2 starts with 6.
    // As with the game records, the length byte limits a message to 255 bytes.
    template<typename Message>
    session_script& send(int slot, const Message& message) {
        no::io_stream payload;
        message.write(payload);
        stream.write<uint8_t>(static_cast<uint8_t>(4 | slot));
        stream.write<uint8_t>(static_cast<uint8_t>(payload.size()));
        stream.write_raw(payload.data(), payload.size());
        return *this;
    }
    session_script& close(int slot) {
        stream.write<uint8_t>(static_cast<uint8_t>(8 | slot));
        return *this;
    }
    // The wait belongs to no slot, so its first byte is plain 12, and the seconds follow in a byte
    // of their own.
    session_script& wait(int seconds) {
        stream.write<uint8_t>(12);
        stream.write<uint8_t>(static_cast<uint8_t>(seconds));
        return *this;
    }

private:
    no::io_stream& stream;
};

// The list keeps its seeds as functions, so building it writes nothing. The targets read different
// formats, and a new seed has to follow the format of the target it names.
std::vector<seed> seeds() {
    return {
        { "io_stream", "scalars", [](no::io_stream& s) {
              s.write<uint8_t>(12);
              // Each of the twelve values is followed by the same eight bytes of data, which makes
              // a file of 1 + 12 * 9 = 109 bytes.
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
        { "packetizer", "two_frames", [](no::io_stream& s) {
              auto first = make_packet(to_server::walk_to_tile{ { 12, 7 } });
              auto second = make_packet(to_server::chat{ "hello there" });
              s.write_raw(first.data(), first.size());
              s.write<uint8_t>(0x4B); // a stray byte to resynchronise on
              s.write_raw(second.data(), second.size());
          } },
        { "quests_data", "two_quests", [](no::io_stream& s) {
              quest_definition_list list;
              list.quests.push_back({ "Fisherman's Friend", 1, { { 1, "note" } }, 0,
                                      { { "Catch three trout", 1, 3, false }, { "Ask Oswin about the lake", 3, 1, true } } });
              list.quests.push_back({ "A Guard's Lunch", 2, {}, 0, { { "Bring the guard some bread", 1, 1, false } } });
              list.write(s);
          } },
        { "items_data", "three_items", [](no::io_stream& s) {
              std::vector<item_definition> items(3);
              items[0].id = 0;
              items[0].name = "Coins";
              items[0].max_stack = 1000000000;
              items[1].id = 1;
              items[1].name = "Bronze sword";
              items[1].type = 1;
              items[1].model = "sword";
              items[2].id = 2;
              items[2].name = "Trout";
              items[2].type = 2;
              write_item_definitions(s, items);
          } },
        { "chunk_file", "hills_and_water", [](no::io_stream& s) {
              world_chunk chunk;
              for (int i{ 0 }; i < 64 * 64; i++) {
                  // As 64 leaves a remainder of 1 when divided by 7, the pattern shifts by one
                  // every 64 tiles: tile 0 has height 0 and tile 64 has height 1. The heights so
                  // change in both directions across the chunk.
                  chunk.tiles[i].height = static_cast<float>(i % 7);
              }
              chunk.tiles[5].water_height = 0.5f;
              chunk.quads.push_back({});
              write_chunk(s, chunk);
          } },
        { "game_variables", "globals_and_locals", [](no::io_stream& s) {
              game_variable_map variables;
              // Two globals and two variables local to scope 3 cover four value types and both
              // settings of the last flag. Values are given as text whatever their type.
              variables.create_global({ game_variable_integer, "trout", "3", true });
              variables.create_global({ game_variable_decimal, "luck", "2.500000", true });
              variables.create_local(3, { game_variable_boolean, "met", "1", false });
              variables.create_local(3, { game_variable_text, "name", "Oswin", true });
              variables.write(s);
          } },
        { "quest_progress", "started", [](no::io_stream& s) {
              std::vector<quest_instance> quests;
              quests.emplace_back(1);
              quests.back().progress.push_back({ 1, 2 });
              quests.emplace_back(2);
              write_quest_progress(s, quests);
          } },
        { "server_messages", "own_character", [](no::io_stream& s) { to_client::own_character{}.write(s); } },
        { "server_messages", "character_added", [](no::io_stream& s) { to_client::character_added{}.write(s); } },
        { "server_messages", "object_path", [](no::io_stream& s) {
              to_client::object_path{ 4, { { 1, 2 }, { 2, 3 }, { 3, 3 } } }.write(s);
          } },
        { "server_messages", "login_result", [](no::io_stream& s) { to_client::login_result{ 1, "Welcome" }.write(s); } },
        { "server_messages", "update_file_chunk", [](no::io_stream& s) {
              // A chunk from the middle of a file: three bytes at offset 3 of 9, with data still
              // to come on both sides.
              to_client::update_file_chunk chunk;
              chunk.file_name = "textures/skybox.png";
              chunk.total_files = 2;
              chunk.offset = 3;
              chunk.file_size = 9;
              chunk.data = { 'a', 'b', 'c' };
              chunk.write(s);
          } },
        { "client_messages", "login", [](no::io_stream& s) { to_server::login{ "player@example.com", "secret" }.write(s); } },
        { "client_messages", "walk", [](no::io_stream& s) { to_server::walk_to_tile{ { 12, 7 } }.write(s); } },
        { "client_messages", "version_check", [](no::io_stream& s) { to_server::version_check{ client_version, true }.write(s); } },
        { "objects_data", "three_definitions", [](no::io_stream& s) { write_object_definitions(s, sample_definitions()); } },
        { "world_objects_file", "tree_and_villager", [](no::io_stream& s) {
              // The definitions come first because the objects are added by definition id, 2 for
              // the tree and 1 for the character.
              load_sample_definitions();
              world_objects objects;
              objects.add_object(2);
              objects.add_object(1);
              objects.get_object(1)->position = { 100.5f, 0.0f, 100.5f };
              objects.write(s);
          } },
        { "font", "text", [](no::io_stream& s) {
              // Besides plain text this holds a line break and UTF-8 sequences of two, three and
              // four bytes, so the font code starts out with valid input of each length.
              const std::string text{ "Brakmor\nwelcomes you, \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80 AV To" };
              s.write_raw(text.data(), text.size());
          } },
        { "update_chunks", "assets_out_of_order", [](no::io_stream& s) {
              // Appends one chunk as a two-byte length followed by the message without its type.
              // The total of 3 files counts the manifest along with the two files it lists.
              const auto add = [&s](const std::string& name, int64_t offset, int64_t size, std::vector<char> data) {
                  to_client::update_file_chunk chunk;
                  chunk.file_name = name;
                  chunk.total_files = 3;
                  chunk.offset = offset;
                  chunk.file_size = size;
                  chunk.data = std::move(data);
                  no::io_stream payload;
                  chunk.write(payload);
                  payload.read<uint16_t>(); // the receiver sees the fields after the type
                  // Taken after the type has been read, so the length covers just the bytes that
                  // follow it.
                  s.write<uint16_t>(static_cast<uint16_t>(payload.size_left_to_read()));
                  s.write_raw(payload.at_read(), payload.size_left_to_read());
              };
              // Signed with the key the fuzz target trusts.
              const no::signature_keys keys{ no::signature_keys_from_seed(std::string(32, '\x01')) };
              // The sizes and hashes here have to match the data added below: "abcdef" is the two
              // halves of the texture put together and "#!" is the whole of the other file.
              // Changing one side means changing the other.
              const std::string manifest{ no::write_update_manifest(
                  client_version + 1, "", { { "Brakmor", 2, no::content_hash("#!") }, { "textures/grass.png", 6, no::content_hash("abcdef") } },
                  keys.secret_key) };
              add("update.manifest", 0, static_cast<int64_t>(manifest.size()), { manifest.begin(), manifest.end() });
              // The second half of the texture, at offset 3, comes before the first, so the
              // receiver has to place the data by offset and not by arrival.
              add("textures/grass.png", 3, 6, { 'd', 'e', 'f' });
              add("textures/grass.png", 0, 6, { 'a', 'b', 'c' });
              add("Brakmor", 0, 2, { '#', '!' });
          } },
        { "update_manifest", "rotated_key", [](no::io_stream& s) {
              // The old key is the one the fuzz target trusts; the new one signs through the statement.
              const no::signature_keys old_key{ no::signature_keys_from_seed(std::string(32, '\x01')) };
              const no::signature_keys new_key{ no::signature_keys_from_seed(std::string(32, '\x02')) };
              // The old secret key signs the statement that names the new public key, and the new
              // secret key signs the manifest itself. Using either key in the other's place would
              // break the chain from the trusted key to the file list.
              const std::string text{ no::write_update_manifest(client_version + 1, no::write_key_rotation(old_key.secret_key, new_key.public_key),
                                                                { { "Brakmor", 2, no::content_hash("#!") }, { "sprites/a b.png", 0, no::content_hash("") } },
                                                                new_key.secret_key) };
              s.write_raw(text.data(), text.size());
          } },
        { "game_state", "walk_and_fight", [](no::io_stream& s) {
              // The characters enter on tiles (100, 100) and (103, 100), since enter adds 64,
              // while the messages carry whole tile positions. The second hit, of 40, is more than
              // either starting life, and afterwards an own character enters under a new instance
              // id, 7.
              game_records{ s }
                  .enter(true, 5, 36, 36, 10)
                  .enter(false, 6, 39, 36, 8)
                  .message(to_client::move_object_to{ { 100, 102 }, 6 })
                  .ticks(20)
                  .message(to_client::combat_hit{ 5, 6, 3 })
                  .message(to_client::character_equipped{ 6, 1, 1 })
                  .message(to_client::object_rotation{ 6, { 0.0f, 90.0f, 0.0f } })
                  .menu(3, 0)
                  .message(to_client::combat_hit{ 6, 5, 40 })
                  .enter(true, 7, 36, 36, 10)
                  .ticks(63);
          } },
        { "game_state", "fish_trade_leave", [](no::io_stream& s) {
              // Character 6 asks for a trade, gets a path and is then removed, so its removal
              // comes while the request and the path are still recent. The chat line checks that
              // messages go on being handled after that.
              game_records{ s }
                  .enter(true, 5, 33, 38, 10)
                  .enter(false, 6, 34, 38, 10)
                  .menu(-1, 3)
                  .message(to_client::fishing_started{ 5, { 95, 105 } })
                  .message(to_client::fishing_update{ 5, { 95, 105 }, true })
                  .message(to_client::fish_caught{ { 2, 1 } })
                  .message(to_client::trade_requested{ 6 })
                  .message(to_client::object_path{ 6, { { 99, 103 }, { 98, 102 } } })
                  .ticks(10)
                  .message(to_client::object_removed{ 6 })
                  .message(to_client::chat_line{ "Mara", "bye" });
          } },
        { "server_session", "version_checks", [](no::io_stream& s) {
              // Slot 2 first reports a version one below the current one and then the current one,
              // on the same connection.
              session_script{ s }
                  .connect(0)
                  .send(0, to_server::version_check{ client_version, false })
                  .connect(2)
                  .send(2, to_server::version_check{ client_version - 1, false })
                  .send(2, to_server::version_check{ client_version, true });
          } },
        { "server_session", "login_join_walk_chat", [](no::io_stream& s) {
              session_script{ s }
                  .connect(0)
                  .send(0, to_server::version_check{ client_version, false })
                  .send(0, to_server::login{ "alice", "pa" })
                  .send(0, to_server::join_game{})
                  .send(0, to_server::walk_to_tile{ { 103, 102 } })
                  .send(0, to_server::chat{ "hello\x01 there" })
                  .wait(1)
                  .send(0, to_server::walk_to_tile{ { 104, 100 } });
          } },
        { "server_session", "two_players", [](no::io_stream& s) {
              // Bob's connection on slot 2 closes after he has joined, and he logs in again with
              // the same name on slot 3 while Alice stays in the game.
              session_script{ s }
                  .connect(0)
                  .connect(2)
                  .send(0, to_server::login{ "alice", "pa" })
                  .send(2, to_server::login{ "bob", "pb" })
                  .send(0, to_server::join_game{})
                  .send(2, to_server::join_game{})
                  .send(2, to_server::walk_to_tile{ { 98, 97 } })
                  .send(0, to_server::chat{ "hi bob" })
                  .close(2)
                  .connect(3)
                  .send(3, to_server::login{ "bob", "pb" })
                  .send(3, to_server::join_game{});
          } },
        // The fuzz world's objects: 0 the fishing spot, 1 the villager (script 2), 2 the goblin; the
        // players come after them. The starting kit holds coins (0, 0), a rod (1, 0), a sword (2, 0)
        // and bread (3, 0) and (0, 1).
        { "server_session", "items_fight_fish", [](no::io_stream& s) {
              session_script script{ s };
              script.connect(0)
                  .send(0, to_server::login{ "alice", "pa" })
                  .send(0, to_server::join_game{})
                  .wait(1)
                  .send(0, to_server::equip_item{ { 2, 0 } })
                  .send(0, to_server::eat_item{ { 3, 0 } })
                  .send(0, to_server::attack_target{ 2 })
                  .send(0, to_server::attack_start{ 2 });
              for (int second{ 0 }; second < 12; second++) {
                  // Twelve records of one second give the server twelve ticks, as one follows each
                  // record. A single wait of 12 would give it just one.
                  script.wait(1);
              }
              // This time the target is the villager, not the goblin. The rod from (1, 0) is then
              // equipped before the cast, in place of the sword used in the fight.
              script.send(0, to_server::attack_start{ 1 })
                  .send(0, to_server::equip_item{ { 1, 0 } })
                  .send(0, to_server::cast_fishing_rod{ { 97, 105 } })
                  .wait(3)
                  .wait(6)
                  .send(0, to_server::unequip_item{ 2 })
                  .send(0, to_server::walk_to_tile{ { 100, 100 } });
          } },
        { "server_session", "talk_and_trade", [](no::io_stream& s) {
              // The join order matters: the world's objects take ids 0 to 2, so Alice becomes 3
              // and Bob 4, and each trade request names the other player. The first trade changes
              // an offer before both accept; the second ends with Alice's connection closing while
              // her coins are on offer.
              session_script{ s }
                  .connect(0)
                  .connect(2)
                  .send(0, to_server::login{ "alice", "pa" })
                  .send(2, to_server::login{ "bob", "pb" })
                  .send(0, to_server::join_game{})
                  .send(2, to_server::join_game{})
                  .wait(1)
                  .send(0, to_server::start_script{ 2 })
                  .send(0, to_server::choose_dialogue_option{ 2 })
                  .send(0, to_server::choose_dialogue_option{ 5 })
                  .send(0, to_server::trade_request{ 4 })
                  .send(2, to_server::trade_request{ 3 })
                  .send(0, to_server::trade_offer_item{ { 1, 1 } })
                  .send(2, to_server::trade_offer_item{ { 0, 25 } })
                  .send(2, to_server::trade_remove_item{ { 0, 0 } })
                  .send(2, to_server::trade_offer_item{ { 11, 1 } })
                  .send(0, to_server::trade_answer{ true })
                  .send(2, to_server::trade_answer{ true })
                  .send(0, to_server::trade_request{ 4 })
                  .send(2, to_server::trade_request{ 3 })
                  .send(0, to_server::trade_offer_item{ { 0, 25 } })
                  .close(0);
          } },
        { "server_session", "bad_logins", [](no::io_stream& s) {
              // Five wrong passwords come from slot 0, then the right one from slot 1, with the
              // options byte set to 1. Slot 2 connects and stays silent for 31 seconds before it
              // logs in under a name the other scripts don't use.
              session_script script{ s, 1 };
              script.connect(0);
              for (int attempt{ 0 }; attempt < 5; attempt++) {
                  script.send(0, to_server::login{ "alice", "guess" });
              }
              script.send(0, to_server::version_check{ client_version, false })
                  .connect(1)
                  .send(1, to_server::login{ "alice", "pa" })
                  .wait(2)
                  .send(1, to_server::join_game{})
                  .connect(2)
                  .wait(31)
                  .send(2, to_server::login{ "newcomer", "pn" });
          } },
        { "character_state", "adventurer", [](no::io_stream& s) {
              character_object character{ 0 };
              character.write(s);
          } },
    };
}

}

// The game's own scripts and their index, as the content pipeline writes them.
static void save_script_seeds(const std::string& root) {
    for (const auto& script : game_scripts()) {
        // A new tree for each script, so that nothing built for one script ends up in the file of
        // the next. The file is named after the script's id.
        script_tree tree;
        build_game_script(script.id, tree);
        no::io_stream stream;
        tree.write(stream);
        no::write_file(root + "/script_file/" + std::to_string(script.id) + ".tzd", stream);
    }
    no::io_stream index;
    game_script_index().write(index);
    no::write_file(root + "/script_index/scripts.meta", index);
}

namespace {

// The generated models: a small skinned item, the character with its skeleton and animations, a
// static object, and the attachment table.
void save_model_seeds(const std::string& root) {
    const generated_models set{ generate_models() };
    for (const auto& model : set.skinned) {
        if (model.name == "sword" || model.name == "character") {
            // The model is captured by reference, which holds because save runs the writer at
            // once, before the loop moves on. Skinned and static models share one folder, as a
            // single target reads both.
            save(root, { "model_file", model.name, [&model](no::io_stream& s) { no::write_model(s, model); } });
        }
    }
    for (const auto& model : set.statics) {
        if (model.name == "rock") {
            save(root, { "model_file", model.name, [&model](no::io_stream& s) { no::write_model(s, model); } });
        }
    }
    save(root, { "attachment_table", "generated", [&set](no::io_stream& s) { no::write_attachment_table(s, set.attachments); } });
}

}

int main(int argc, char** argv) {
    // Without exactly one argument nothing is written, and the exit code is 2.
    if (argc != 2) {
        std::fprintf(stderr, "Usage: fuzz_corpus ROOT\n");
        return 2;
    }
    // These seeds go first, but the steps after them don't rely on the definitions they leave
    // loaded: save_content_seeds loads each set it needs itself.
    for (const auto& entry : seeds()) {
        save(argv[1], entry);
    }
    save_png_seeds(argv[1]);
    save_content_seeds(argv[1]);
    save_script_seeds(argv[1]);
    save_wav_seeds(argv[1]);
    save_model_seeds(argv[1]);
    return 0;
}
