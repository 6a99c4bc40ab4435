// The generated content as the build put it into the asset folder: read back through the client's
// loaders, and checked for what makes the world playable (reachable places, walkable slopes,
// sound water and objects, agreeing chunk edges) and for what the rest of the game relies on (ids,
// names, models, scripts, the texture layouts). Tests run in bin/, where the asset folder is.

#include "content/definitions.hpp"
#include "content/item_icons.hpp"
#include "content/pipeline.hpp"
#include "content/textures.hpp"
#include "content/world.hpp"
#include "game/definitions.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "game/path_finding.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"
#include "log_capture.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <queue>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

using tile_position = no::vector2<int>;

// Orders tiles by x, then by y, so that they can be keys of the std::map and std::set below: (1,
// 9) comes before (2, 0). Two equal positions compare false both ways, which is how the containers
// recognise a tile they already hold.
struct tile_order {
    bool operator()(tile_position a, tile_position b) const {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    }
};

// The whole world read from the asset folder, chunk files and objects file, through the loaders
// the client uses. The client's window around the spawn covers chunks 0-2 on both axes.
class generated_world_test : public testing::Test {
protected:
    // googletest calls this once, before the first test of the suite, and the tests then share
    // what it loaded, so they must treat the world as read-only. The asset path has to be set
    // before the first load, because the chunk paths are built from it.
    static void SetUpTestSuite() {
        no::set_asset_path("assets");
        // Has to exist before the loaders run, so that their messages land in it. It is gone when
        // setup returns, which is why the loop at the end copies the messages out as strings.
        test::log_capture log;
        load_game_definitions();
        world = std::make_unique<world_state>();
        world->name = "main";
        world->objects.load();
        world->grid.load_window(1, 1);
        for (int cy{ 0 }; cy < content::world_chunks; cy++) {
            for (int cx{ 0 }; cx < content::world_chunks; cx++) {
                // A chunk whose file gives no bytes stays default-constructed but is still stored,
                // so tile() finds an object behind each pointer. Missing content then shows up as
                // failed expectations, not as a null access.
                auto chunk = std::make_unique<world_chunk>();
                no::io_stream stream;
                const std::string bytes{ no::read_file(no::asset_path(chunk_file_name("main", cx, cy))) };
                stream.write_raw(bytes.data(), bytes.size());
                if (!bytes.empty()) {
                    read_chunk(stream, *chunk);
                }
                // Row by row: chunk (2, 1) lies at 2 + 1 * world_chunks, the index the tests use
                // for the lake's chunk.
                chunks[cx + cy * content::world_chunks] = std::move(chunk);
            }
        }
        // Whatever is neither a plain message nor info counts as a warning here, so errors are
        // kept as well.
        for (const auto& entry : log.entries()) {
            if (entry.type != no::debug::message_type::message && entry.type != no::debug::message_type::info) {
                load_warnings.push_back(entry.message);
            }
        }
    }

    static void TearDownTestSuite() {
        world.reset();
    }

    // Reads the tile straight from the chunk files, not through the client's grid. The division
    // picks the chunk and the remainder the tile in it: x = chunk_size + 3, y = 2 is entry 2 *
    // chunk_size + 3 of chunk (1, 0). There is no bounds check, and -1 would give a negative
    // index, so the loops that look at neighbours clamp or test their coordinates first.
    static const world_tile& tile(int x, int y) {
        return chunks[x / chunk_size + (y / chunk_size) * content::world_chunks]->tiles[(y % chunk_size) * chunk_size + x % chunk_size];
    }

    // Asks the client's loaded grid, the same one find_path works on. The bounds test comes first
    // so that tile_at is only asked about tiles inside.
    static bool walkable(tile_position t) {
        return !world->grid.is_out_of_bounds(t.x, t.y) && !world->grid.tile_at(t.x, t.y).is_solid();
    }

    // The pointers lead into the world's own object list, so they hold only while that list is
    // unchanged. Entries with instance id -1 are passed over.
    static std::vector<const game_object*> objects_of(int definition_id) {
        std::vector<const game_object*> found;
        for (const auto& object : world->objects.objects) {
            if (object.instance_id != -1 && object.definition_id == definition_id) {
                found.push_back(&object);
            }
        }
        return found;
    }

    // Walks from the spawn to the goal the way a player would, in legs of find_path: a breadth-first
    // search over walkable tiles gives the route, and each leg of up to 30 tiles must arrive. For a
    // solid goal the route ends beside it and the last leg asks for the goal itself. Returns the
    // tile the walk ended on, or (-1, -1) when there is no route.
    static tile_position walk_to(tile_position goal) {
        const tile_position start{ content::spawn_tile };
        // Serves as the visited set and as the way back: each tile is entered once, with the tile
        // it was reached from. The start points to itself so that the search never enters it
        // again.
        std::map<tile_position, tile_position, tile_order> came_from{ { start, start } };
        std::queue<tile_position> open;
        open.push(start);
        const bool solid_goal{ !walkable(goal) };
        // A negative x means that no arrival tile has been found yet. It ends the outer loop as
        // well, since the break further down leaves only the loop over directions.
        tile_position reached{ -1, -1 };
        while (!open.empty() && reached.x < 0) {
            const tile_position at{ open.front() };
            open.pop();
            for (const auto& [dx, dy] : { std::pair{ 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } }) {
                const tile_position next{ at.x + dx, at.y + dy };
                if (came_from.count(next) || !walkable(next)) {
                    continue;
                }
                came_from[next] = at;
                // A solid goal never passes the walkable test, so for it arrival means one of the
                // eight tiles around it: for a goal at (10, 10), the tile (9, 9) gives max(1, 1) =
                // 1 and counts. An open goal must be met exactly.
                const bool arrived{ solid_goal ? std::max(std::abs(next.x - goal.x), std::abs(next.y - goal.y)) == 1 : next.x == goal.x && next.y == goal.y };
                if (arrived) {
                    reached = next;
                    break;
                }
                open.push(next);
            }
        }
        // The search tests only newly found tiles, never the start, so a goal equal to the spawn
        // also leaves reached unset. That case is no failure: the route below stays empty and the
        // walk ends where it began.
        if (reached.x < 0 && !(start.x == goal.x && start.y == goal.y)) {
            return { -1, -1 };
        }
        std::vector<tile_position> route;
        // Follows came_from backwards and stops before the start, so the route holds only the
        // tiles to step onto. It comes out goal first and has to be reversed.
        for (tile_position at{ reached.x < 0 ? start : reached }; !(at.x == start.x && at.y == start.y); at = came_from[at]) {
            route.push_back(at);
        }
        std::reverse(route.begin(), route.end());
        tile_position position{ start };
        std::vector<tile_position> path;
        for (std::size_t i{ 0 }; i < route.size(); i += 30) {
            // The last tile of the leg, cut off at the end of the route. A route of 70 tiles gives
            // the waypoints 29, 59 and 69.
            const tile_position waypoint{ route[std::min(i + 29, route.size() - 1)] };
            world->find_path(path, position.x, position.y, waypoint.x, waypoint.y);
            // The path is read with its destination at the front, so the front tile tells where
            // the leg really ends. An empty path or another tile there means that find_path did
            // not get to the waypoint.
            if (path.empty() || path.front().x != waypoint.x || path.front().y != waypoint.y) {
                return position; // stuck short of the waypoint
            }
            position = waypoint;
        }
        if (solid_goal) {
            // The player clicks the solid thing itself, so the last leg asks for its tile and
            // takes whatever end find_path chooses. An empty path leaves the walk on the tile
            // beside the goal.
            world->find_path(path, position.x, position.y, goal.x, goal.y);
            if (!path.empty()) {
                position = path.front();
            }
        }
        return position;
    }

    static std::unique_ptr<world_state> world;
    // Filled by the setup, row by row, and read through tile(). The pointers are null before that.
    static std::unique_ptr<world_chunk> chunks[content::world_chunks * content::world_chunks];
    static std::vector<std::string> load_warnings;
};

std::unique_ptr<world_state> generated_world_test::world;
std::unique_ptr<world_chunk> generated_world_test::chunks[content::world_chunks * content::world_chunks];
std::vector<std::string> generated_world_test::load_warnings;

TEST_F(generated_world_test, LoadsThroughTheClientsLoadersWithoutWarnings) {
    // googletest evaluates the streamed part only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(load_warnings.empty()) << load_warnings.front();
    EXPECT_EQ(object_definition_count(), content::object_id::count);
    EXPECT_EQ(item_definition_count(), content::item_id::count);
    EXPECT_EQ(quest_definitions().quests.size(), 2u);
    EXPECT_GT(world->objects.objects.size(), 500u);
    for (const auto& chunk : chunks) {
        // Compares two truth values, so it fails both when the lake's chunk lacks quads and when
        // another chunk has some.
        EXPECT_EQ(chunk->quads.size() > 0, chunk.get() == chunks[2 + 1 * content::world_chunks].get()) << "only the lake's chunk has water";
    }
}

TEST_F(generated_world_test, PlacesOfTheWorldAreReachableFromTheSpawn) {
    // Every walk starts here. With a solid spawn the results below would say nothing about the
    // goals, so the test stops at once.
    ASSERT_TRUE(walkable(content::spawn_tile));
    std::vector<std::pair<std::string, tile_position>> goals;
    for (int id : { content::object_id::villager, content::object_id::fisherman_oswin, content::object_id::guard,
                    content::object_id::goblin, content::object_id::well, content::object_id::signpost,
                    content::object_id::fishing_spot, content::object_id::campfire }) {
        const auto placed = objects_of(id);
        EXPECT_FALSE(placed.empty()) << get_definition(id).name;
        for (const auto* object : placed) {
            goals.push_back({ get_definition(id).name, object->tile() });
        }
    }
    EXPECT_EQ(objects_of(content::object_id::goblin).size(), 6u);
    for (const auto& [name, goal] : goals) {
        const tile_position end{ walk_to(goal) };
        const bool solid{ !walkable(goal) };
        // Counts a diagonal step as one. When there is no route, walk_to returns (-1, -1), which
        // lands far from the goal: for (20, 30) the distance is max(21, 31) = 31, and the
        // expectation fails with the name and both positions.
        const int distance{ std::max(std::abs(end.x - goal.x), std::abs(end.y - goal.y)) };
        EXPECT_EQ(distance, solid ? 1 : 0) << name << " at (" << goal.x << ", " << goal.y << ") ends at (" << end.x << ", " << end.y << ")";
    }
}

TEST_F(generated_world_test, WaterAndObjectsStandWhereTheyShould) {
    std::set<tile_position, tile_order> solid_taken;
    int fishing_spots{ 0 };
    for (const auto& object : world->objects.objects) {
        if (object.instance_id == -1) {
            continue;
        }
        const tile_position at{ object.tile() };
        // Fishing spots follow rules of their own: they lie on open, dry ground with water on one
        // of the four sides, and a diagonal neighbour is not enough. The continue keeps them out
        // of the footprint checks.
        if (object.definition_id == content::object_id::fishing_spot) {
            fishing_spots++;
            EXPECT_FALSE(tile(at.x, at.y).is_water());
            EXPECT_FALSE(tile(at.x, at.y).is_solid());
            const bool beside_water{ tile(at.x - 1, at.y).is_water() || tile(at.x + 1, at.y).is_water() ||
                                     tile(at.x, at.y - 1).is_water() || tile(at.x, at.y + 1).is_water() };
            EXPECT_TRUE(beside_water) << "fishing spot at (" << at.x << ", " << at.y << ")";
            continue;
        }
        content::placement placed{ object.definition_id, object.position, object.rotation.y };
        // The footprint is worked out by the content pipeline from the object's position and turn,
        // then held against the flags read from the chunk files. This catches a placement and a
        // tile map that have drifted apart.
        for (const auto& covered : content::covered_tiles(placed)) {
            EXPECT_FALSE(tile(covered.x, covered.y).is_water()) << get_definition(object.definition_id).name << " on water";
            if (content::object_footprint(object.definition_id).solid) {
                // insert reports false when the tile is already in the set, that is, when an
                // earlier solid object covers it. Objects that are not solid may share tiles and
                // are not recorded.
                EXPECT_TRUE(solid_taken.insert(covered).second)
                    << "two solid objects on (" << covered.x << ", " << covered.y << ")";
                EXPECT_TRUE(tile(covered.x, covered.y).is_solid()) << get_definition(object.definition_id).name << " on open ground";
            } else if (object.definition().type == character_object_type) {
                EXPECT_FALSE(tile(covered.x, covered.y).is_solid()) << get_definition(object.definition_id).name << " stuck";
            }
        }
    }
    EXPECT_GE(fishing_spots, 5);
    // Water: a surface above the bed, and the chunk's quad over every water tile.
    const auto& lake_chunk = *chunks[2 + 1 * content::world_chunks];
    int water_tiles{ 0 };
    for (int y{ 0 }; y < content::world_tiles; y++) {
        for (int x{ 0 }; x < content::world_tiles; x++) {
            const world_tile& t{ tile(x, y) };
            if (!t.is_water()) {
                continue;
            }
            water_tiles++;
            EXPECT_GT(t.water_height, t.height);
            // A quad reaches over scale + 1 tiles on each axis, and its z is the tile's y. With
            // quad.x = 10 and scale_x = 4, x + 1 > 10.5 and x < 15 leave the tiles 10 to 14, the
            // same range the dry-land loop below walks.
            const bool covered{ std::any_of(lake_chunk.quads.begin(), lake_chunk.quads.end(), [&](const chunk_quad& quad) {
                return x + 1 > quad.x + 0.5f && x < quad.x + quad.scale_x + 1 && y + 1 > quad.z + 0.5f && y < quad.z + quad.scale_z + 1;
            }) };
            EXPECT_TRUE(covered) << "water tile (" << x << ", " << y << ") without a surface";
        }
    }
    // Without a lower bound the checks above would pass on a world that has no water at all. The
    // count of dry tiles further down has the same purpose.
    EXPECT_GT(water_tiles, 1000);
    // The quads are flat rectangles: away from the shore, the land they reach over must stay above
    // the surface, or the lake would show on dry ground.
    int dry_tiles{ 0 };
    for (const chunk_quad& quad : lake_chunk.quads) {
        // Held between 1 and world_tiles - 2, so that the three by three neighbourhood below never
        // asks tile() for a position outside the world.
        for (int y{ std::max(quad.z, 1) }; y <= std::min(quad.z + quad.scale_z, content::world_tiles - 2); y++) {
            for (int x{ std::max(quad.x, 1) }; x <= std::min(quad.x + quad.scale_x, content::world_tiles - 2); x++) {
                bool near_water{ false };
                for (int dy{ -1 }; dy <= 1; dy++) {
                    for (int dx{ -1 }; dx <= 1; dx++) {
                        near_water = near_water || tile(x + dx, y + dy).is_water();
                    }
                }
                // Only a tile with no water in all nine positions, its own included, is held to
                // the rule. Shore tiles may dip under the surface, since that is where the land
                // runs into the lake.
                if (!near_water) {
                    dry_tiles++;
                    EXPECT_GT(tile(x, y).height, quad.height) << "dry tile (" << x << ", " << y << ") under the lake's surface";
                }
            }
        }
    }
    EXPECT_GT(dry_tiles, 100);
}

TEST_F(generated_world_test, TerrainJoinsAndCanBeWalked) {
    // A pattern lookup that gives cell (0, 0) is taken as "no picture", except for the tile whose
    // four corners are those of a default tile, which really uses that cell.
    const auto key_is_drawn = [&](const world_tile& t) {
        const auto cell = world->grid.corner_pattern(corner_pattern_key(t));
        return !(cell.x == 0 && cell.y == 0) || (t.corner_type(0) == 0 && t.same_corners(world_tile{}));
    };
    for (int y{ 0 }; y < content::world_tiles; y++) {
        for (int x{ 0 }; x < content::world_tiles; x++) {
            const world_tile& t{ tile(x, y) };
            ASSERT_TRUE(key_is_drawn(t)) << "no atlas cell for the corners of (" << x << ", " << y << ")";
            // Shared corners agree, inside chunks and across their edges; beyond the world's far
            // edges lie default tiles (grass at height 5).
            const world_tile beyond{};
            // The comparisons fix the corner order: 0 at (x, y), 1 at the next x, 2 at the next x
            // and y, 3 at the next y. Looking only east and south visits each shared edge once.
            const world_tile& east{ x + 1 < content::world_tiles ? tile(x + 1, y) : beyond };
            const world_tile& south{ y + 1 < content::world_tiles ? tile(x, y + 1) : beyond };
            ASSERT_EQ(t.corner_type(1), east.corner_type(0)) << x << ", " << y;
            ASSERT_EQ(t.corner_type(2), east.corner_type(3)) << x << ", " << y;
            ASSERT_EQ(t.corner_type(3), south.corner_type(0)) << x << ", " << y;
            ASSERT_EQ(t.corner_type(2), south.corner_type(1)) << x << ", " << y;
            if (x == content::world_tiles - 1 || y == content::world_tiles - 1 || x == 0 || y == 0) {
                ASSERT_FLOAT_EQ(t.height, 5.0f) << "the rim meets the land beyond at " << x << ", " << y;
            }
            if (t.is_solid()) {
                continue;
            }
            // Half of the eight neighbours is enough: the other four meet this tile when their own
            // turn comes, and the height difference is taken without its sign. As dy is never
            // negative, ny needs no lower bound.
            for (const auto& [dx, dy] : { std::pair{ 1, 0 }, { 0, 1 }, { 1, 1 }, { -1, 1 } }) {
                const int nx{ x + dx };
                const int ny{ y + dy };
                if (nx < 0 || nx >= content::world_tiles || ny >= content::world_tiles || tile(nx, ny).is_solid()) {
                    continue;
                }
                ASSERT_LE(std::abs(tile(nx, ny).height - t.height), content::walk_step_limit)
                    << "step between (" << x << ", " << y << ") and (" << nx << ", " << ny << ")";
            }
        }
    }
    // Every terrain type shows somewhere: the ridge has snow, the paths dirt.
    std::set<int> types;
    for (int y{ 0 }; y < content::world_tiles; y++) {
        for (int x{ 0 }; x < content::world_tiles; x++) {
            // One corner per tile is enough, because the checks above have shown that neighbours
            // agree on the corners they share. Comparing whole sets also rejects a type outside 0
            // to 3.
            types.insert(tile(x, y).corner_type(0));
        }
    }
    EXPECT_EQ(types, (std::set<int>{ 0, 1, 2, 3 }));
}

TEST_F(generated_world_test, DefinitionsAreTheDesignedOnes) {
    const struct {
        int id, type;
        const char* name;
        const char* model;
        int script;
    } objects[]{ { 0, 3, "Fishing spot", "", -1 },      { 1, 2, "Adventurer", "character", -1 }, { 2, 2, "Villager", "character", 2 },
                 { 3, 2, "Fisherman Oswin", "character", 3 }, { 4, 2, "Goblin", "goblin", -1 },   { 5, 2, "Guard", "character", 5 },
                 { 6, 1, "Oak tree", "tree_oak", -1 },  { 7, 1, "Pine tree", "tree_pine", -1 },    { 8, 1, "Rock", "rock", -1 },
                 { 9, 1, "House", "house", -1 },        { 10, 1, "Well", "well", 10 },             { 11, 1, "Signpost", "signpost", -1 },
                 { 12, 1, "Fence", "fence", -1 },       { 13, 1, "Market stall", "stall", -1 },    { 14, 1, "Tent", "tent", -1 },
                 { 15, 1, "Campfire", "campfire", -1 }, { 16, 1, "Bush", "bush", -1 } };
    // The table spells out plain numbers instead of the pipeline's constants, so a renumbering
    // fails here even when pipeline and game change together. Where an object has a script, the
    // script id equals the object's id; the others have -1.
    for (const auto& row : objects) {
        const object_definition& definition{ get_definition(row.id) };
        EXPECT_EQ(definition.id, row.id);
        EXPECT_EQ(definition.type, row.type) << row.name;
        EXPECT_EQ(definition.name, row.name);
        EXPECT_EQ(definition.model, row.model) << row.name;
        EXPECT_EQ(definition.script_id, row.script) << row.name;
    }
    EXPECT_EQ(get_definition(11).examine_text, "Brakmor. East: Lake Lumen. South-west: the goblin camp.");

    const struct {
        int id;
        const char* name;
        int type, slot, kind;
        bool attach;
        const char* model;
    } items[]{ { 0, "Coins", 0, 0, 0, false, "" },           { 1, "Bronze sword", 1, 2, 1, true, "sword" },
               { 2, "Wooden shield", 1, 1, 4, true, "shield" }, { 3, "Bronze axe", 1, 2, 2, true, "axe" },
               { 4, "Iron spear", 1, 2, 3, true, "spear" },     { 5, "Fishing rod", 1, 2, 0, true, "fishing_rod" },
               { 6, "Leather body", 1, 3, 0, false, "armour_body" }, { 7, "Leather legs", 1, 4, 0, false, "armour_legs" },
               { 8, "Iron helmet", 1, 5, 0, true, "helmet" },   { 9, "Leather boots", 1, 6, 0, false, "boots" },
               { 10, "Trout", 2, 0, 0, false, "" },             { 11, "Bread", 2, 0, 0, false, "" },
               { 12, "Oswin's lucky hook", 0, 0, 0, false, "" } };
    // Collects the icon positions of all items at four stack sizes. Coins change picture with each
    // size and the twelve other items keep theirs, so 4 + 12 = 16 positions remain. Two items
    // sharing a picture would lower the count.
    std::set<std::pair<float, float>> icons;
    for (const auto& row : items) {
        const item_definition& definition{ get_item_definition(row.id) };
        EXPECT_EQ(definition.id, row.id);
        EXPECT_EQ(definition.name, row.name);
        EXPECT_EQ(definition.type, row.type) << row.name;
        EXPECT_EQ(static_cast<int>(definition.equipment_slot), row.slot) << row.name;
        EXPECT_EQ(definition.equipment_kind, row.kind) << row.name;
        EXPECT_EQ(definition.attach_flag, row.attach) << row.name;
        EXPECT_EQ(definition.model, row.model) << row.name;
        EXPECT_EQ(definition.max_stack, row.id == 0 ? 1'000'000'000 : 1) << row.name;
        for (int64_t stack : { 1, 500, 50000, 5000000 }) {
            icons.insert({ definition.stack_icon(stack).x, definition.stack_icon(stack).y });
        }
    }
    EXPECT_EQ(icons.size(), 16u) << "four coin pictures and one for every other item, none shared";

    const quest_definition* fisherman{ find_quest_definition(1) };
    ASSERT_NE(fisherman, nullptr);
    EXPECT_EQ(fisherman->name, "Fisherman's Friend");
    // The loop below indexes three tasks, so a different number has to stop the test here.
    ASSERT_EQ(fisherman->tasks.size(), 3u);
    const struct {
        const char* text;
        int id, required;
        bool optional;
    } tasks[]{ { "Catch three trout", 1, 3, false }, { "Bring the trout to Oswin", 2, 1, false }, { "Ask Oswin about the lake", 3, 1, true } };
    for (std::size_t i{ 0 }; i < 3; i++) {
        EXPECT_EQ(fisherman->tasks[i].text, tasks[i].text);
        EXPECT_EQ(fisherman->tasks[i].id, tasks[i].id);
        EXPECT_EQ(fisherman->tasks[i].required, tasks[i].required);
        EXPECT_EQ(fisherman->tasks[i].optional, tasks[i].optional);
    }
    const quest_definition* lunch{ find_quest_definition(2) };
    ASSERT_NE(lunch, nullptr);
    EXPECT_EQ(lunch->name, "A Guard's Lunch");
    ASSERT_EQ(lunch->tasks.size(), 1u);
    EXPECT_EQ(lunch->tasks[0].text, "Bring the guard some bread");
    EXPECT_EQ(lunch->tasks[0].required, 1);
}

TEST(generated_textures, SheetsFollowTheirLayouts) {
    const no::surface tiles{ no::load_png("assets/textures/tiles.png") };
    ASSERT_EQ(tiles.width(), 520);
    ASSERT_EQ(tiles.height(), 1040);
    // Pixels lie row by row, with the alpha in the top byte: shifting right by 24 gives 0xFF for
    // an opaque one.
    const auto pixel = [&](int x, int y) { return tiles.data()[y * tiles.width() + x]; };
    for (int type{ 0 }; type < 4; type++) {
        // Samples the cell's diagonal at every fifth pixel, which touches the whole width and
        // height without reading each pixel.
        for (int i{ 0 }; i < content::tile_cell; i += 5) {
            ASSERT_EQ(pixel(type * 52 + i, i) >> 24, 0xFFu) << "uniform tile " << type;
        }
    }
    // Masks: the corner pixels of the painted corners are opaque, the others transparent white.
    for (int row{ 1 }; row <= 6; row++) {
        for (int column{ 0 }; column < 8; column++) {
            // Two rows of eight cells hold the patterns 1 to 16, and the six mask rows repeat them
            // three times. Row 4, column 2 gives 3 % 2 * 8 + 2 + 1 = 11, the same pattern as row
            // 2, column 2.
            const int corners{ content::mask_pattern_corners((row - 1) % 2 * 8 + column + 1) };
            const int x0{ column * 52 }, y0{ row * 52 };
            // One pixel in from the edges of the 52-pixel cell, clockwise from the top left, so
            // that the index is also the bit number. A value of 5 has bits 0 and 2 set: top left
            // and bottom right are painted.
            const tile_position corner_pixels[4]{ { x0 + 1, y0 + 1 }, { x0 + 50, y0 + 1 }, { x0 + 50, y0 + 50 }, { x0 + 1, y0 + 50 } };
            for (int corner{ 0 }; corner < 4; corner++) {
                const uint32_t value{ pixel(corner_pixels[corner].x, corner_pixels[corner].y) };
                if (corners & (1 << corner)) {
                    EXPECT_EQ(value >> 24, 0xFFu) << "cell " << column << ", " << row << " corner " << corner;
                } else {
                    // Compares the whole pixel and not just its alpha, so the colour under the
                    // transparency has to be right too.
                    EXPECT_EQ(value, content::transparent_mask_pixel) << "cell " << column << ", " << row << " corner " << corner;
                }
            }
        }
    }
    const no::surface sky{ no::load_png("assets/textures/skybox.png") };
    // Four columns by three rows of square faces. On a sheet of 1024 by 768, the samples below lie
    // in row 384, seven pixels into each face: x = 7, 263, 519 and 775.
    EXPECT_EQ(sky.width() * 3, sky.height() * 4);
    // The middle row is sky all round; the cells beside the top and bottom are unused.
    for (int column{ 0 }; column < 4; column++) {
        EXPECT_EQ(sky.data()[sky.width() * sky.height() / 2 + column * sky.width() / 4 + 7] >> 24, 0xFFu);
    }

    // Every item icon has a picture in the interface sheet.
    const no::surface ui{ no::load_png("assets/sprites/ui.png") };
    ASSERT_EQ(ui.width(), 1024);
    for (int n{ 0 }; n < content::item_icon_count; n++) {
        const auto cell = content::item_icon_cell(n);
        int opaque{ 0 };
        for (int y{ 0 }; y < 32; y++) {
            for (int x{ 0 }; x < 32; x++) {
                opaque += (ui.data()[(static_cast<int>(cell.y) + y) * 1024 + static_cast<int>(cell.x) + x] >> 24) > 128;
            }
        }
        EXPECT_GT(opaque, 60) << "icon " << n;
    }
}

// The interface pictures are drawn, not flat placeholders: each tab and stat icon has shading and a
// shape of its own, and each equipment slot has a frame with a faint picture in it.
TEST(generated_textures, InterfacePicturesAreDistinct) {
    const no::surface ui{ no::load_png("assets/sprites/ui.png") };
    // The pixel reads below use 1024 as the row length, so another width would make them read the
    // wrong places.
    ASSERT_EQ(ui.width(), 1024);
    struct picture_cell {
        const char* name;
        int x, y, size;
    };
    const picture_cell cells[]{
        { "inventory tab", 160, 24, 24 }, { "quests tab", 192, 24, 24 },      { "equipment tab", 224, 24, 24 }, { "stats tab", 256, 24, 24 },
        { "stat 0", 8, 192, 32 },         { "stat 1", 40, 192, 32 },          { "stat 2", 104, 224, 32 },       { "stat 3", 40, 224, 32 },
        { "stat 4", 72, 224, 32 },        { "stat 5", 136, 224, 32 },         { "stat 6", 8, 224, 32 },
    };
    const auto pixel = [&](int x, int y) { return ui.data()[y * 1024 + x]; };
    // Counts the different pixel values among the mostly opaque ones. Transparent surroundings are
    // left out, so a flat picture counts as one colour.
    const auto colours = [&](int x0, int y0, int width, int height) {
        std::set<uint32_t> found;
        for (int y{ y0 }; y < y0 + height; y++) {
            for (int x{ x0 }; x < x0 + width; x++) {
                if ((pixel(x, y) >> 24) > 128) {
                    found.insert(pixel(x, y));
                }
            }
        }
        return found.size();
    };
    std::vector<std::vector<bool>> shapes;
    for (const picture_cell& cell : cells) {
        // The outline as one flag per pixel, row by row. The shapes are stored in the order of
        // cells, so one index serves for both the shape and its name.
        std::vector<bool> shape;
        for (int y{ 0 }; y < cell.size; y++) {
            for (int x{ 0 }; x < cell.size; x++) {
                shape.push_back((pixel(cell.x + x, cell.y + y) >> 24) > 128);
            }
        }
        const auto opaque = std::count(shape.begin(), shape.end(), true);
        // The picture must fill more than a quarter and less than nine tenths of its cell: for 24
        // pixels a side, more than 144 and fewer than 518 of 576. An empty cell fails the first
        // bound and a full square the second.
        EXPECT_GT(opaque, cell.size * cell.size / 4) << cell.name;
        EXPECT_LT(opaque, cell.size * cell.size * 9 / 10) << cell.name;
        EXPECT_GE(colours(cell.x, cell.y, cell.size, cell.size), 6u) << cell.name << " is not shaded";
        shapes.push_back(std::move(shape));
    }
    // Pictures of the same size differ in outline, not only in colour.
    for (size_t a{ 0 }; a < shapes.size(); a++) {
        for (size_t b{ a + 1 }; b < shapes.size(); b++) {
            // Flags are compared by index, which only makes sense for equal sizes. Tabs are
            // therefore matched with tabs and stats with stats.
            if (shapes[a].size() != shapes[b].size()) {
                continue;
            }
            int different{ 0 };
            for (size_t i{ 0 }; i < shapes[a].size(); i++) {
                different += shapes[a][i] != shapes[b][i];
            }
            // At least about one pixel in 25 must differ: more than 23 for a tab picture of 576
            // pixels, more than 40 for a stat picture of 1024.
            EXPECT_GT(different, static_cast<int>(shapes[a].size()) / 25) << cells[a].name << " and " << cells[b].name;
        }
    }
    // Equipment background (199, 336): the slots sit where the equipment panel draws the items,
    // 32 x 32 at (5 + 48 column, 12 + 48 row); the panel between them stays plain.
    const int slots[6][2]{ { 1, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 }, { 1, 2 }, { 1, 3 } };
    for (const auto& slot : slots) {
        // Column 2, row 1 gives x = 199 + 5 + 96 = 300 and y = 336 + 12 + 48 = 396.
        const int x{ 199 + 5 + 48 * slot[0] };
        const int y{ 336 + 12 + 48 * slot[1] };
        EXPECT_GE(colours(x, y, 32, 32), 4u) << "slot " << slot[0] << ", " << slot[1] << " has no picture";
        // Halfway down the slot, the pixel just outside its left edge must belong to the frame,
        // and the one two further left to the panel. Equal values mean that there is no line
        // between them.
        EXPECT_NE(pixel(x - 1, y + 16), pixel(x - 3, y + 16)) << "slot " << slot[0] << ", " << slot[1] << " has no frame";
    }
    EXPECT_EQ(colours(199 + 5, 336 + 12 + 48 * 3, 32, 32), 1u) << "the corner beside the feet slot is plain panel";
    // Hitpoints bar: left end (755, 290), stretched middle column (792, 290), right end (800, 290),
    // each 60 high. The middle joins both ends without a seam, and the bar is a band, not a box.
    int band_rows{ 0 };
    for (int y{ 290 }; y < 350; y++) {
        // Whole values are compared in each row, transparent ones included, so the band must start
        // and end at the same height in all three pieces.
        EXPECT_EQ(pixel(792, y), pixel(755 + 28, y)) << "left end, row " << y - 290;
        EXPECT_EQ(pixel(792, y), pixel(800, y)) << "right end, row " << y - 290;
        // Counts the rows where the bar has any paint at all. Between 12 and 30 of the 60 rows
        // keeps it a band.
        band_rows += (pixel(792, y) >> 24) != 0;
    }
    EXPECT_GE(band_rows, 12);
    EXPECT_LE(band_rows, 30);
}

// Two generations write the same bytes, and the same as the build put into the asset folder.
TEST(generated_content, IsTheSameOnEveryRun) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("brakmor_content_" + std::to_string(::getpid()));
    content::generate_content((root / "first").string());
    content::generate_content((root / "second").string());
    for (const std::string& name : content::generated_files()) {
        const std::string first{ no::read_file((root / "first" / name).string()) };
        // Two empty reads would compare equal, so a file that was not written has to be caught
        // before the comparisons.
        ASSERT_FALSE(first.empty()) << name;
        // Compared with == inside EXPECT_TRUE, so a failure prints the file's name and not the
        // bytes of both files.
        EXPECT_TRUE(first == no::read_file((root / "second" / name).string())) << name;
        EXPECT_TRUE(first == no::read_file("assets/" + name)) << name;
    }
    std::filesystem::remove_all(root);
}

}
