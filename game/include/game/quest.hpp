#pragma once

// Quests: static definitions loaded from quests.data at start-up, and a player's progress as one
// quest_instance per started quest holding a step count per advanced task. Ids that are not
// defined make conditions false and progress updates do nothing. -1 stands for "no quest", so the
// loader skips a record with that id and an instance of quest -1 is a programming error.

#include "no/io_stream.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct quest_task {
    std::string text;
    int32_t id{ -1 };
    int32_t required{ 1 }; // steps needed to finish the task
    bool optional{ false };
};

struct quest_definition {
    std::string name;
    int32_t id{ -1 };
    std::vector<std::pair<int32_t, std::string>> notes; // kept, not interpreted
    int32_t task_list_value{ 0 };                       // kept, not interpreted
    std::vector<quest_task> tasks;

    const quest_task* find_task(int32_t task_id) const;
};

// The whole of quests.data: one uninterpreted value, then the quests in file order.
struct quest_definition_list {
    int32_t list_value{ 0 };
    std::vector<quest_definition> quests;

    void write(no::io_stream& stream) const;
    // Missing fields read as 0 or empty; counts are trusted only as far as the stream has bytes.
    // Records with the id -1 are skipped with a warning.
    void read(no::io_stream& stream);
};

// Replaces the global definitions with the asset quests.data (empty when the file is missing).
void load_quest_definitions();
// Replaces the global definitions, for tests and tools that have them in memory.
void set_quest_definitions(quest_definition_list list);
const quest_definition_list& quest_definitions();

const quest_definition* find_quest_definition(int32_t id);
// By list position, as the quest tab lists them; null outside the list.
const quest_definition* quest_definition_at(int32_t index);

struct quest_progress {
    int32_t task_id{ -1 };
    int32_t steps{ 0 };
};

class quest_instance {
public:
    // Aborts with the critical entry "id != -1" for quest -1.
    explicit quest_instance(int32_t id);

    int32_t quest_id{ -1 };
    std::vector<quest_progress> progress; // in the order the tasks were first advanced

private:
    struct unchecked {};
    quest_instance(int32_t id, unchecked);
    friend void read_quest_progress(no::io_stream& stream, std::vector<quest_instance>& quests);
};

// The player's instance of the quest; a defined quest that was never touched is started (appended
// with no progress). Null for undefined quests.
quest_instance* get_or_start(std::vector<quest_instance>& quests, int32_t quest_id);

// Adds steps to the task's entry, creating it if the quest defines the task.
void add_progress(quest_instance& quest, int32_t task_id, int32_t steps);
bool is_task_done(const quest_instance& quest, int32_t task_id);
// Looks only at tasks that have an entry: a quest nobody advanced yet is done, and so is one
// without a definition. Optional tasks count only when include_optional is set.
bool is_done(const quest_instance& quest, bool include_optional);

// The progress encoding of the character message. Reading appends instances; it sets ids as they
// come, without the -1 check.
void write_quest_progress(no::io_stream& stream, const std::vector<quest_instance>& quests);
void read_quest_progress(no::io_stream& stream, std::vector<quest_instance>& quests);
