/*
 * Checks quest state against an installed list of definitions: starting quests, advancing tasks,
 * deciding when a quest is done, and the binary forms of definitions and progress. The definitions
 * are global, so the fixture installs a sample list before each of its tests and empties it
 * afterwards, while the progress under test lives in a plain vector of instances. The stream tests
 * need no fixture: they write bytes or whole records, read them back, and pin down what survives
 * when the data ends early.
 */
#include "game/quest.hpp"

#include "log_capture.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int32_t task_a{ 10 };
constexpr int32_t task_b{ 11 };

// Quest 5 has task A (3 steps) and optional task B (1 step); quest 6 has no tasks.
quest_definition_list sample_definitions() {
    quest_definition_list list;
    // Non-zero here and in task_list_value, so the round trip below can tell a value that was
    // carried through from one left at zero.
    list.list_value = 77;
    quest_definition quest;
    quest.name = "The lost ring";
    quest.id = 5;
    quest.task_list_value = 4;
    quest.tasks = { { "Find the ring", task_a, 3, false }, { "Tell the smith", task_b, 1, true } };
    quest.notes = { { 1, "Ask around the docks" } };
    list.quests.push_back(quest);
    list.quests.push_back({ "Empty", 6, {}, 0, {} });
    return list;
}

class quests : public testing::Test {
protected:
    void SetUp() override {
        set_quest_definitions(sample_definitions());
    }
    void TearDown() override {
        set_quest_definitions({});
    }
    // get_or_start returns a pointer into this vector, so a later call that appends can leave it
    // dangling. The tests keep a reference only while no further quest is started.
    std::vector<quest_instance> player;
};

}

TEST_F(quests, get_or_start_appends_only_defined_quests) {
    quest_instance* started{ get_or_start(player, 5) };
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->quest_id, 5);
    // An instance without progress entries counts as done, even with optional tasks included, so
    // is_done alone can't tell a fresh quest from a finished one.
    EXPECT_TRUE(is_done(*started, true)); // nothing advanced yet
    EXPECT_EQ(get_or_start(player, 5), &player[0]);
    EXPECT_EQ(get_or_start(player, 99), nullptr);
    EXPECT_EQ(get_or_start(player, -1), nullptr);
    EXPECT_EQ(player.size(), 1u);
}

TEST_F(quests, optional_task_counts_only_when_asked) {
    quest_instance& quest{ *get_or_start(player, 5) };
    add_progress(quest, task_a, 2);
    EXPECT_FALSE(is_task_done(quest, task_a));
    EXPECT_FALSE(is_done(quest, false));
    // Steps are not capped at the required number: 2 + 2 gives 4 of 3, so a task must count as
    // done at or above its requirement.
    add_progress(quest, task_a, 2);
    EXPECT_EQ(quest.progress[0].steps, 4);
    EXPECT_TRUE(is_task_done(quest, task_a));
    EXPECT_TRUE(is_done(quest, false));
    // Task B has no entry yet and so doesn't hold the quest back. The entry with 0 steps added
    // next turns this same call to false.
    EXPECT_TRUE(is_done(quest, true));

    add_progress(quest, task_b, 0); // an entry with 0 steps
    ASSERT_EQ(quest.progress.size(), 2u);
    EXPECT_FALSE(is_task_done(quest, task_b));
    EXPECT_TRUE(is_done(quest, false));
    EXPECT_FALSE(is_done(quest, true));
}

TEST_F(quests, undefined_ids_change_nothing) {
    quest_instance& quest{ *get_or_start(player, 5) };
    add_progress(quest, 12345, 3);
    EXPECT_TRUE(quest.progress.empty());
    EXPECT_FALSE(is_task_done(quest, 12345));

    // Built directly because get_or_start refuses an undefined id. Progress for it stays as it
    // was: the new task is not added, and the quest reads as done although its one entry does not.
    quest_instance orphan{ 404 };
    orphan.progress.push_back({ task_a, 0 });
    add_progress(orphan, task_b, 1);
    EXPECT_EQ(orphan.progress.size(), 1u);
    EXPECT_FALSE(is_task_done(orphan, task_a));
    EXPECT_TRUE(is_done(orphan, true));
}

TEST_F(quests, lookups_by_id_and_position) {
    EXPECT_EQ(find_quest_definition(6)->name, "Empty");
    EXPECT_EQ(find_quest_definition(1), nullptr);
    EXPECT_EQ(quest_definition_at(0)->id, 5);
    // The sample list holds two quests, so position 2 is the first one past the end.
    EXPECT_EQ(quest_definition_at(2), nullptr);
    EXPECT_EQ(quest_definition_at(-1), nullptr);
}

// EXPECT_DEATH runs its block in a child process, so the observer set there does not reach later
// tests. Logging alone is not enough to pass: the child must also die.
TEST(quest_instance, quest_minus_one_aborts) {
    // The dying child echoes its log entries to stderr, where the death test looks.
    EXPECT_DEATH(
        {
            no::debug::set_entry_observer([](int, no::debug::message_type type, const std::string& message) {
                if (type == no::debug::message_type::critical) {
                    std::fprintf(stderr, "critical: %s\n", message.c_str());
                }
            });
            quest_instance{ -1 };
        },
        "critical: id != -1");
}

TEST(quest_definitions, file_round_trip_skips_quest_minus_one) {
    auto written = sample_definitions();
    // Placed between quests 5 and 6, so the reader must consume the whole skipped record, its task
    // included, to find quest 6 intact. The warning names the position, 1, not the id.
    written.quests.insert(written.quests.begin() + 1, quest_definition{ "Broken", -1, {}, 0, { { "x", 1, 1, false } } });
    no::io_stream stream;
    written.write(stream);

    const test::log_capture log;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("brakmor_quests_" + std::to_string(::getpid()));
    no::set_asset_path(folder.string());
    no::write_file(no::asset_path("quests.data"), stream);
    load_quest_definitions();
    // The folder and the global asset path are put back before the first ASSERT, because a failing
    // ASSERT returns from the test at once.
    std::filesystem::remove_all(folder);
    no::set_asset_path("assets");

    const auto& loaded = quest_definitions();
    EXPECT_EQ(loaded.list_value, 77);
    ASSERT_EQ(loaded.quests.size(), 2u);
    EXPECT_EQ(log.find(no::debug::message_type::warning, "Skipping quest 1 (\"Broken\")").size(), 1u);
    const auto& ring = loaded.quests[0];
    EXPECT_EQ(ring.name, "The lost ring");
    EXPECT_EQ(ring.task_list_value, 4);
    ASSERT_EQ(ring.tasks.size(), 2u);
    EXPECT_EQ(ring.tasks[1].text, "Tell the smith");
    EXPECT_TRUE(ring.tasks[1].optional);
    EXPECT_EQ(ring.tasks[0].required, 3);
    EXPECT_EQ(ring.notes, (std::vector<std::pair<int32_t, std::string>>{ { 1, "Ask around the docks" } }));
    EXPECT_EQ(loaded.quests[1].id, 6);
    set_quest_definitions({});
}

TEST(quest_definitions, truncated_file_reads_defaults) {
    no::io_stream stream;
    stream.write<int32_t>(1);
    // Claims a million quests, but the bytes end after the first one's name and id. That quest is
    // kept with no tasks, and the count adds no empty ones.
    stream.write<int32_t>(1'000'000);
    stream.write(std::string{ "Half" });
    stream.write<int32_t>(8);
    quest_definition_list list;
    list.read(stream);
    ASSERT_EQ(list.quests.size(), 1u);
    EXPECT_EQ(list.quests[0].name, "Half");
    EXPECT_EQ(list.quests[0].id, 8);
    EXPECT_TRUE(list.quests[0].tasks.empty());
}

TEST(quest_progress, encoding_round_trips_and_appends) {
    std::vector<quest_instance> sent{ quest_instance{ 5 }, quest_instance{ 6 } };
    sent[0].progress = { { task_b, 0 }, { task_a, 2 } };
    no::io_stream stream;
    write_quest_progress(stream, sent);
    // Each number takes four bytes, lowest byte first: 2 instances, quest 5, 2 entries, then task
    // 11 with 0 steps. Task B comes first because entries keep their order.
    const std::vector<uint8_t> expected_head{ 2, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0 };
    ASSERT_GE(stream.size(), expected_head.size());
    EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + expected_head.size()), expected_head);

    // Reading appends: quest 1 stays at index 0 and the two received quests land at 1 and 2.
    std::vector<quest_instance> received{ quest_instance{ 1 } };
    read_quest_progress(stream, received);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].progress.size(), 2u);
    EXPECT_EQ(received[1].progress[1].steps, 2);
    EXPECT_TRUE(received[2].progress.empty());

    no::io_stream empty;
    empty.write<int32_t>(0);
    std::vector<quest_instance> none;
    read_quest_progress(empty, none);
    EXPECT_TRUE(none.empty());

    no::io_stream missing_entry_count; // the instance's entry count is cut off
    missing_entry_count.write<int32_t>(1);
    // The reader must accept an id of -1 from the data, although constructing an instance with -1
    // aborts.
    missing_entry_count.write<int32_t>(-1);
    read_quest_progress(missing_entry_count, none);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].quest_id, -1);
    EXPECT_TRUE(none[0].progress.empty());
}

// Inputs found by fuzzing: huge counts followed by a record cut short. The readers keep what the
// bytes hold and stop instead of looping the whole count.
TEST(quest_progress, huge_counts_stop_at_a_record_cut_short) {
    no::io_stream progress;
    progress.write<int32_t>(2'000'000'000);
    progress.write<int32_t>(5);
    progress.write<int32_t>(2'000'000'000);
    progress.write<int32_t>(11);
    // One of the field's four bytes. The entry is kept with its task id, and its steps stay 0
    // instead of taking the partial value.
    progress.write<uint8_t>(3); // the steps field is cut short
    std::vector<quest_instance> quests;
    read_quest_progress(progress, quests);
    ASSERT_EQ(quests.size(), 1u);
    ASSERT_EQ(quests[0].progress.size(), 1u);
    EXPECT_EQ(quests[0].progress[0].task_id, 11);
    EXPECT_EQ(quests[0].progress[0].steps, 0);

    no::io_stream definitions;
    definitions.write<int32_t>(0);
    definitions.write<int32_t>(2'000'000'000);
    definitions.write<uint8_t>(7); // not even a name length
    quest_definition_list list;
    list.read(definitions);
    // Leaves the reader free to keep one empty record or none; what matters is that it does not go
    // on for the claimed two billion.
    EXPECT_LE(list.quests.size(), 1u);
}
