/*
 * Holds one shared list of quest definitions and measures the progress of quest instances against
 * it. An instance refers to its quest by id and keeps steps per task; required steps and optional
 * flags are looked up in the list on each call, so definitions must be loaded before quests can be
 * started. Replacing the list invalidates pointers into it. Definitions and progress each have a
 * write and read pair whose field orders must match.
 */
#include "game/quest.hpp"

#include "no/debug.hpp"
#include "no/platform.hpp"

#include <algorithm>
#include <climits>

// A static inside the function is built on first use, so other static initialisers can already ask
// for it.
static quest_definition_list& definitions() {
    static quest_definition_list list;
    return list;
}

const quest_task* quest_definition::find_task(int32_t task_id) const {
    for (const auto& task : tasks) {
        if (task.id == task_id) {
            return &task;
        }
    }
    return nullptr;
}

void quest_definition_list::write(no::io_stream& stream) const {
    stream.write<int32_t>(list_value);
    stream.write<int32_t>(static_cast<int32_t>(quests.size()));
    for (const auto& quest : quests) {
        stream.write(quest.name);
        stream.write<int32_t>(quest.id);
        stream.write<int32_t>(quest.task_list_value);
        stream.write<int32_t>(static_cast<int32_t>(quest.tasks.size()));
        for (const auto& task : quest.tasks) {
            stream.write(task.text);
            stream.write<int32_t>(task.id);
            stream.write<int32_t>(task.required);
            stream.write<bool>(task.optional);
        }
        stream.write<int32_t>(static_cast<int32_t>(quest.notes.size()));
        for (const auto& [key, text] : quest.notes) {
            stream.write<int32_t>(key);
            stream.write(text);
        }
    }
}

static quest_definition read_quest_definition(no::io_stream& stream) {
    quest_definition quest;
    quest.name = stream.read<std::string>();
    quest.id = stream.read<int32_t>();
    quest.task_list_value = stream.read<int32_t>();
    const int32_t task_count{ stream.read<int32_t>() };
    // The count is an upper bound: the loop also stops once the stream is used up, so a damaged
    // count cannot keep adding empty tasks.
    for (int32_t i{ 0 }; i < task_count && stream.size_left_to_read() > 0 && !stream.ran_out(); i++) {
        auto& task = quest.tasks.emplace_back();
        task.text = stream.read<std::string>();
        task.id = stream.read<int32_t>();
        task.required = stream.read<int32_t>();
        task.optional = stream.read<bool>();
    }
    const int32_t note_count{ stream.read<int32_t>() };
    for (int32_t i{ 0 }; i < note_count && stream.size_left_to_read() > 0 && !stream.ran_out(); i++) {
        // The key is read in its own statement because the evaluation order of function arguments
        // is unspecified; with both reads inside the call, the text could be taken first.
        const int32_t key{ stream.read<int32_t>() };
        quest.notes.emplace_back(key, stream.read<std::string>());
    }
    return quest;
}

void quest_definition_list::read(no::io_stream& stream) {
    list_value = stream.read<int32_t>();
    const int32_t count{ stream.read<int32_t>() };
    for (int32_t i{ 0 }; i < count && stream.size_left_to_read() > 0 && !stream.ran_out(); i++) {
        auto quest = read_quest_definition(stream);
        // Checked after the whole record is read, so that the stream already stands at the next
        // quest when this one is dropped.
        if (quest.id == -1) {
            WARNING("Skipping quest " << i << " (\"" << quest.name << "\"): the id -1 means no quest.");
            continue;
        }
        quests.push_back(std::move(quest));
    }
}

void load_quest_definitions() {
    no::io_stream stream;
    no::read_file(no::asset_path("quests.data"), stream);
    if (stream.size() == 0) {
        // Loading goes on after the warning: an empty stream gives an empty list, which replaces
        // the earlier definitions.
        WARNING("No quests loaded: " << no::asset_path("quests.data") << " is missing or empty.");
    }
    quest_definition_list list;
    list.read(stream);
    set_quest_definitions(std::move(list));
}

void set_quest_definitions(quest_definition_list list) {
    definitions() = std::move(list);
}

const quest_definition_list& quest_definitions() {
    return definitions();
}

const quest_definition* find_quest_definition(int32_t id) {
    for (const auto& quest : definitions().quests) {
        if (quest.id == id) {
            return &quest;
        }
    }
    return nullptr;
}

const quest_definition* quest_definition_at(int32_t index) {
    const auto& quests = definitions().quests;
    if (index < 0 || index >= static_cast<int32_t>(quests.size())) {
        return nullptr;
    }
    return &quests[index];
}

quest_instance::quest_instance(int32_t id) : quest_id{ id } {
    ASSERT(id != -1);
}

quest_instance::quest_instance(int32_t id, unchecked) : quest_id{ id } {}

// An instance already in the list is returned even when its definition is unknown; a new one needs
// a definition, or the result is null. The pointer leads into quests and may dangle once another
// quest is added.
quest_instance* get_or_start(std::vector<quest_instance>& quests, int32_t quest_id) {
    for (auto& quest : quests) {
        if (quest.quest_id == quest_id) {
            return &quest;
        }
    }
    if (!find_quest_definition(quest_id)) {
        return nullptr;
    }
    return &quests.emplace_back(quest_id);
}

static quest_progress* find_progress(std::vector<quest_progress>& progress, int32_t task_id) {
    for (auto& entry : progress) {
        if (entry.task_id == task_id) {
            return &entry;
        }
    }
    return nullptr;
}

static const quest_progress* find_progress(const std::vector<quest_progress>& progress, int32_t task_id) {
    // The other overload only searches, so casting const away modifies nothing, and the result is
    // const again.
    return find_progress(const_cast<std::vector<quest_progress>&>(progress), task_id);
}

void add_progress(quest_instance& quest, int32_t task_id, int32_t steps) {
    if (auto entry = find_progress(quest.progress, task_id)) {
        // Added in 64 bits and then clamped, since overflow of a signed 32-bit sum is undefined:
        // 2147483647 plus 1 stays 2147483647. Negative steps lower the count.
        entry->steps = static_cast<int32_t>(std::clamp<int64_t>(int64_t{ entry->steps } + steps, INT32_MIN, INT32_MAX));
        return;
    }
    const auto definition = find_quest_definition(quest.quest_id);
    // A first entry needs a task that the definition knows; otherwise the steps are dropped
    // silently.
    if (definition && definition->find_task(task_id)) {
        quest.progress.push_back({ task_id, steps });
    }
}

bool is_task_done(const quest_instance& quest, int32_t task_id) {
    const auto entry = find_progress(quest.progress, task_id);
    const auto definition = find_quest_definition(quest.quest_id);
    const auto task = definition ? definition->find_task(task_id) : nullptr;
    // Without an entry the task is not done, even when required is 0.
    return entry && task && entry->steps >= task->required;
}

bool is_done(const quest_instance& quest, bool include_optional) {
    const auto definition = find_quest_definition(quest.quest_id);
    if (!definition) {
        // A quest without a definition counts as done here, whereas is_task_done gives false for
        // its tasks.
        return true;
    }
    for (const auto& entry : quest.progress) {
        const auto task = definition->find_task(entry.task_id);
        // An entry whose task is not in the definition does not hold the quest up. With required
        // 5, 3 steps fail a compulsory task but pass an optional one unless include_optional is
        // set.
        const bool passes{ !task || entry.steps >= task->required || (!include_optional && task->optional) };
        if (!passes) {
            return false;
        }
    }
    return true;
}

void write_quest_progress(no::io_stream& stream, const std::vector<quest_instance>& quests) {
    stream.write<int32_t>(static_cast<int32_t>(quests.size()));
    for (const auto& quest : quests) {
        stream.write<int32_t>(quest.quest_id);
        stream.write<int32_t>(static_cast<int32_t>(quest.progress.size()));
        for (const auto& entry : quest.progress) {
            stream.write<int32_t>(entry.task_id);
            stream.write<int32_t>(entry.steps);
        }
    }
}

// Adds to quests without clearing it, so entries already there stay in front.
void read_quest_progress(no::io_stream& stream, std::vector<quest_instance>& quests) {
    const int32_t count{ stream.read<int32_t>() };
    for (int32_t i{ 0 }; i < count && stream.size_left_to_read() > 0 && !stream.ran_out(); i++) {
        // The unchecked constructor takes the id as read; the ordinary one asserts that it is not
        // -1.
        auto& quest = quests.emplace_back(quest_instance{ stream.read<int32_t>(), quest_instance::unchecked{} });
        const int32_t entry_count{ stream.read<int32_t>() };
        for (int32_t j{ 0 }; j < entry_count && stream.size_left_to_read() > 0 && !stream.ran_out(); j++) {
            const int32_t task_id{ stream.read<int32_t>() };
            quest.progress.push_back({ task_id, stream.read<int32_t>() });
        }
    }
}
