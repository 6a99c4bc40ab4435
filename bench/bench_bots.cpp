/*
 * Plays a crowd of game clients against a server on this machine from a single thread, and reads
 * that server's CPU time and memory from /proc. A bot waits in a queue until a round of run_for
 * connects it; its login, the join request and the arrival of its own character then follow from
 * the server's answers. Each round first reads the sockets, which updates what the bots know, and
 * then lets them act on it. Packets gather in a connection's unsent bytes until they are flushed.
 * The goblin list is shared by the whole crowd, so what one bot hears steers the others.
 */
#include "bench_bots.hpp"

#include "game/protocol.hpp"
#include "game/world.hpp"
#include "server/game_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

namespace {

// The bots recognise goblins, trout and bread by these numbers alone, so they must agree with the
// definitions the server loads.
constexpr int32_t goblin_definition{ 4 };
constexpr int32_t trout_definition{ 10 };
constexpr int32_t bread_definition{ 11 };

}

// ---- one bot's connection ----

int connect_bot(int port) {
    // The socket starts out blocking, so that connect below gives its final answer before it
    // returns.
    const int socket{ ::socket(AF_INET, SOCK_STREAM, 0) };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The caller sees a failure as -1 and has nothing to close.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    // Without TCP_NODELAY small packets could be held back until earlier ones are acknowledged.
    // The socket becomes non-blocking only now, after connecting; from here on a full or empty
    // socket must not stall the one thread that serves all bots.
    const int yes{ 1 };
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    return socket;
}

// Only stores the bytes; nothing leaves until flush. Several packets queued in one round can
// therefore go out in one send.
void queue(bot_connection& connection, const no::io_stream& frame) {
    connection.unsent.append(frame.data(), frame.size());
}

// Sends from the front until nothing is left or the socket takes no more. If 1000 bytes wait and
// 600 are taken, the other 400 stay in order for the next call, even when the cut falls inside a
// packet.
void flush(bot_connection& connection) {
    while (!connection.unsent.empty()) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error result; the default
        // signal would end the whole process. Such an error also ends the call, and taking the bot
        // down is left to receive.
        const ssize_t sent{ ::send(connection.socket, connection.unsent.data(), connection.unsent.size(), MSG_NOSIGNAL) };
        if (sent <= 0) {
            return; // the socket is full: try again next round
        }
        connection.unsent.erase(0, static_cast<std::size_t>(sent));
    }
}

// The version check goes ahead of the login. Both are only queued, so the caller has to flush.
void queue_login(bot_connection& connection, const std::string& name, const std::string& password) {
    queue(connection, make_packet(to_server::version_check{ client_version, false }));
    queue(connection, make_packet(to_server::login{ name, password }));
}

// Reads and throws away what has arrived. It ends when recv reports no data, an error or a closed
// connection, so the socket must be non-blocking, as connect_bot leaves it.
void drain(bot_connection& connection, std::vector<char>& buffer) {
    while (::recv(connection.socket, buffer.data(), buffer.size(), 0) > 0) {
    }
}

// ---- the playing crowd ----

places find_places() {
    // Loads the world in this process with default settings. The ids and tiles found are useful
    // only against a server that starts from the same world.
    world_state world;
    server_settings settings;
    load_server_world(settings, world);
    places found;
    for (const auto& object : world.objects.objects) {
        if (object.instance_id == -1) {
            continue;
        }
        const no::vector2<int> tile{ object.tile() };
        if (object.definition_id == goblin_definition) {
            // The two lists run in parallel: one index names a camp in both. Later the id changes
            // as goblins die and return, while the tile stays.
            found.goblins.push_back(object.instance_id);
            found.goblin_tiles.push_back(tile);
        }
        if (object.definition_id == 0) {
            // Looks at the object's own tile and its eight neighbours.
            for (int dy{ -1 }; dy <= 1; dy++) {
                for (int dx{ -1 }; dx <= 1; dx++) {
                    // The bounds test has to come first, since an object at the map's edge has
                    // neighbours outside the grid.
                    if (!world.grid.is_out_of_bounds(tile.x + dx, tile.y + dy) && world.grid.tile_at(tile.x + dx, tile.y + dy).is_water() &&
                        found.shores.size() == found.waters.size()) {
                        // Adds one pair per water tile, so an object with three water tiles around
                        // it appears three times, and fishers sharing that shore can cast at
                        // different tiles.
                        found.shores.push_back(tile);
                        found.waters.push_back({ tile.x + dx, tile.y + dy });
                    }
                }
            }
        }
    }
    return found;
}

// The epoll descriptor belongs to this object and is closed in the destructor.
playing_bots::playing_bots(int port, places where) : port{ port }, poller{ ::epoll_create1(0) }, where{ std::move(where) } {}

playing_bots::~playing_bots() {
    for (auto& client : bots) {
        // A socket of -1, left by a failed connect or by disconnect, has nothing to close.
        if (client->connection.socket >= 0) {
            ::close(client->connection.socket);
        }
    }
    ::close(poller);
}

// Both ends are included, and low must not be above high; equal ends give exactly that number.
int playing_bots::random_between(int low, int high) {
    return std::uniform_int_distribution<int>{ low, high }(random_engine);
}

// Creates the bots without connecting them; act does that in later rounds. Traders look up their
// partner by using its index as a position in bots, so first_index should continue where the
// earlier bots ended.
void playing_bots::add_bots(int count, int first_index) {
    for (int i{ 0 }; i < count; i++) {
        auto client = std::make_unique<bot>();
        client->name = "bot" + std::to_string(first_index + i);
        client->index = first_index + i;
        // Consecutive bots take the four roles in turn, so any run of four indices holds one of
        // each.
        client->kind = static_cast<role>(client->index % 4);
        bots.push_back(std::move(client));
        unconnected.push_back(bots.size() - 1);
    }
}

// Meant for bots whose connection has ended: those still connected are left alone. The rest start
// over, but keep the equipped flag, so they don't send the equip packet a second time.
void playing_bots::reconnect(int new_port) {
    port = new_port;
    for (std::size_t i{ 0 }; i < bots.size(); i++) {
        bot& client{ *bots[i] };
        if (client.connected) {
            continue;
        }
        // Drops the old connection's leftovers too; unsent bytes of the old session would corrupt
        // the start of the new one.
        client.connection = {};
        client.logged_in = false;
        client.joined = false;
        // Until the server names the bot's new character, its trading partner must see it as
        // absent.
        client.id = -1;
        client.step = 0;
        unconnected.push_back(i);
    }
}

int playing_bots::connected() const {
    return static_cast<int>(std::count_if(bots.begin(), bots.end(), [](const auto& client) { return client->connected; }));
}

// Counts the bots whose own character has arrived. The gap to connected is the number still
// logging in.
int playing_bots::joined() const {
    return static_cast<int>(std::count_if(bots.begin(), bots.end(), [](const auto& client) { return client->joined; }));
}

// The bots read their sockets in rounds, one every read_interval, as a game client reads its
// socket once a frame: what the server sends between two rounds waits in the socket. Waiting in
// epoll_wait for every arrival instead made nearly every one of the server's writes wake this
// process, and on loopback the writer's system call pays for the reader's wake-up: a cost that
// players on other machines do not put on the server.
void playing_bots::run_for(std::chrono::milliseconds duration) {
    constexpr auto read_interval = std::chrono::milliseconds{ 4 };
    const auto end = bench_clock::now() + duration;
    auto next_round = bench_clock::now();
    // At most 256 ready sockets are taken per call; the loop below fetches the rest.
    std::vector<epoll_event> events(256);
    std::vector<char> buffer(256 * 1024);
    while (true) {
        int count{ 0 };
        do {
            // A timeout of 0 only asks what is ready now. A full batch may mean more are waiting,
            // so 600 ready sockets take three calls: 256, 256 and 88. An error gives -1, which
            // also ends the loop.
            count = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 0);
            for (int i{ 0 }; i < count; i++) {
                receive(*bots[events[i].data.u64], buffer);
            }
        } while (count == static_cast<int>(events.size()));
        // Acting after reading means that decisions use the newest positions, goblins and
        // inventories.
        act();
        const auto now = bench_clock::now();
        // Tested after a full round, so even a duration of zero reads and acts once.
        if (now >= end) {
            break;
        }
        // If a round was due at 104 ms but it is already 110, the next one is set to 110 and
        // starts at once; the missed rounds are not made up by a burst.
        next_round = std::max(next_round + read_interval, now); // a late round is not caught up
        std::this_thread::sleep_until(std::min(next_round, end));
    }
}

void playing_bots::connect(std::size_t slot) {
    bot& client{ *bots[slot] };
    client.connection.socket = connect_bot(port);
    // act takes the bot off the queue all the same, so after a failure it stays out until
    // reconnect queues it again.
    if (client.connection.socket < 0) {
        std::fprintf(stderr, "bot %s could not connect\n", client.name.c_str());
        return;
    }
    client.connected = true;
    epoll_event event{};
    event.events = EPOLLIN;
    // The event carries the bot's position in bots, which run_for uses to find it. The list only
    // grows, so a position stays valid.
    event.data.u64 = slot;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, client.connection.socket, &event);
    queue_login(client.connection, client.name, "bot password");
    flush(client.connection);
}

// Doesn't queue the bot for a new connection: that waits for reconnect, which knows the port to
// use.
void playing_bots::disconnect(bot& client) {
    ::epoll_ctl(poller, EPOLL_CTL_DEL, client.connection.socket, nullptr);
    ::close(client.connection.socket);
    client.connection.socket = -1;
    client.connected = false;
    client.joined = false;
    client.logged_in = false;
}

void playing_bots::receive(bot& client, std::vector<char>& buffer) {
    if (!client.connected) {
        return;
    }
    // The connection keeps a running total, so the difference is what this one read brought.
    const std::size_t before{ client.connection.received };
    const bool open{ receive_frames(client.connection, buffer, [&](no::io_stream& payload) { handle(client, payload); }) };
    received_bytes += client.connection.received - before;
    // Comes after the counting, so the last bytes before a close are included.
    if (!open) {
        disconnect(client);
    }
}

void playing_bots::handle(bot& client, no::io_stream& payload) {
    // Has to be taken before the type is read, because each read shortens what is left.
    const std::size_t frame_size{ no::packet_header_size + payload.size_left_to_read() };
    const auto type = payload.read<uint16_t>();
    // Types beyond the table share its last entry instead of writing outside it.
    received_by_type[std::min<std::size_t>(type, received_by_type.size() - 1)] += frame_size;
    switch (type) {
    case to_client::own_character::type: {
        to_client::own_character own;
        own.read(payload);
        client.id = own.object.instance_id;
        client.at = own.object.tile();
        // From here on the bot keeps this copy up to date by itself, changing it as it equips,
        // eats and catches.
        std::copy(std::begin(own.character.inventory.items), std::end(own.character.inventory.items), client.inventory.begin());
        // This opens the bot to act, which until now only flushed its login packets.
        client.joined = true;
        // A random first delay keeps bots that joined together from acting in step.
        client.next_act = bench_clock::now() + std::chrono::milliseconds{ random_between(500, 3000) };
        break;
    }
    case to_client::login_result::type: {
        to_client::login_result result;
        result.read(payload);
        // A bot that is refused stays connected without joining, and so keeps taking up one of the
        // places act allows for logins.
        if (result.status == to_client::login_accepted) {
            client.logged_in = true;
            queue(client.connection, make_packet(to_server::join_game{}));
            const auto now = bench_clock::now();
            client.next_walk = now + std::chrono::milliseconds{ random_between(1000, 7000) };
            client.next_chat = now + std::chrono::milliseconds{ random_between(5000, 40000) };
            flush(client.connection);
        }
        break;
    }
    case to_client::character_added::type: {
        // A goblin that comes back may have a new instance id: it belongs to the camp nearest to
        // where it stands. An id that now names someone else is no goblin of ours any more.
        to_client::character_added added;
        added.read(payload);
        const int32_t id{ added.object.instance_id };
        // Many bots may hear of the same goblin. Since the list is shared, each repeat clears the
        // id and then enters it again, which does no harm.
        for (auto& goblin : where.goblins) {
            if (goblin == id) {
                goblin = -1;
            }
        }
        if (added.object.definition_id == goblin_definition && !where.goblin_tiles.empty()) {
            const no::vector2<int> tile{ added.object.tile() };
            std::size_t nearest{ 0 };
            // Distance is the sum of both axes. The comparison is strict, so of two equally near
            // camps the first one wins.
            int best{ std::numeric_limits<int>::max() };
            for (std::size_t i{ 0 }; i < where.goblin_tiles.size(); i++) {
                const int distance{ std::abs(where.goblin_tiles[i].x - tile.x) + std::abs(where.goblin_tiles[i].y - tile.y) };
                if (distance < best) {
                    best = distance;
                    nearest = i;
                }
            }
            where.goblins[nearest] = id;
        }
        break;
    }
    case to_client::move_object_to::type: {
        to_client::move_object_to moved;
        moved.read(payload);
        if (moved.instance_id == client.id) {
            client.at = moved.target;
        }
        break;
    }
    case to_client::object_path::type: {
        to_client::object_path walk;
        walk.read(payload);
        // The path must hold a tile before its front is read; an empty one leaves the bot's place
        // unchanged.
        if (walk.instance_id == client.id && !walk.path.empty()) {
            client.at = walk.path.front();
        }
        break;
    }
    case to_client::object_removed::type: {
        to_client::object_removed removed;
        removed.read(payload);
        // The entry becomes -1 and is not erased, as erasing would shift the ids against their
        // camp tiles.
        for (auto& goblin : where.goblins) {
            if (goblin == removed.instance_id) {
                goblin = -1;
            }
        }
        break;
    }
    case to_client::fish_caught::type: {
        to_client::fish_caught caught;
        caught.read(payload);
        // The time is stored with each catch, so catches can be set against the clock afterwards.
        catches.push_back({ bench_clock::now(), caught.item });
        // The catch goes where the client's inventory puts it (a trout does not stack); past
        // three trout the first is eaten.
        auto& slots = client.inventory;
        // Takes the first empty slot. With a full inventory the bot's copy stays as it is.
        if (const auto free = std::find_if(slots.begin(), slots.end(), [](const item_instance& item) { return item.is_empty(); }); free != slots.end()) {
            *free = caught.item;
        }
        constexpr int most_trout_kept{ 3 };
        // The new catch is already counted here, so the fourth trout triggers a meal and three
        // remain.
        if (std::count_if(slots.begin(), slots.end(), [](const item_instance& item) { return item.definition_id == trout_definition; }) > most_trout_kept) {
            const auto first = std::find_if(slots.begin(), slots.end(), [](const item_instance& item) { return item.definition_id == trout_definition; });
            // The server wants column and row: with 4 columns, slot 5 becomes (1, 1).
            const auto index = static_cast<int>(first - slots.begin());
            queue(client.connection, make_packet(to_server::eat_item{ { index % inventory_container::columns, index / inventory_container::columns } }));
            *first = {};
            trout_eats_sent++;
        }
        break;
    }
    default:
        break;
    }
}

void playing_bots::act() {
    const auto now = bench_clock::now();
    // The server closes connections beyond those that may wait for a login at once.
    constexpr int most_logging_in{ 256 };
    // Spares the count over all bots in the many rounds when nobody is waiting.
    if (!unconnected.empty()) {
        int logging_in{ static_cast<int>(std::count_if(bots.begin(), bots.end(), [](const auto& client) { return client->connected && !client->joined; })) };
        // With 1000 bots, the first round connects 256; later rounds connect one more for each
        // that has joined. A failed attempt counts as well, so one round never makes more than
        // 256.
        while (!unconnected.empty() && logging_in < most_logging_in) {
            connect(unconnected.front());
            unconnected.pop_front();
            logging_in++;
        }
    }
    for (auto& client : bots) {
        // Its login packets may not have fitted into the socket at once, so they are still pushed
        // on here.
        if (!client->joined) {
            if (client->connected) {
                flush(client->connection);
            }
            continue;
        }
        // Walkers have a timer of their own, apart from the next_act that drives the other roles.
        if (client->kind == role::walker && now >= client->next_walk) {
            queue(client->connection, make_packet(to_server::walk_to_tile{ walker_goal(*client) }));
            client->next_walk = now + std::chrono::milliseconds{ random_between(3000, 7000) };
        }
        if (now >= client->next_chat) {
            queue(client->connection, make_packet(to_server::chat{ "Hello from " + client->name + ", anyone for fishing?" }));
            client->next_chat = now + std::chrono::milliseconds{ random_between(20000, 40000) };
        }
        if (now >= client->next_act) {
            play(*client, now);
        }
        // One flush per bot and round sends whatever walking, chatting and playing have queued
        // together.
        flush(client->connection);
    }
}

// A walker strolls within 12 tiles of its home; one that is farther off goes there in walks of at
// most 40 tiles on each axis (a walk reaches no farther than 50).
no::vector2<int> playing_bots::walker_goal(const bot& client) {
    static const no::vector2<int> homes[]{ { 40, 40 }, { 160, 40 }, { 40, 160 }, { 160, 160 } };
    // index / 4 numbers the bots within a role. Even numbers share the home at (100, 100); odd
    // ones take the four outer homes in turn: index 4 gives homes[0], 12 gives homes[1], 36 is
    // back at homes[0].
    const no::vector2<int> home{ (client.index / 4) % 2 == 0 ? no::vector2<int>{ 100, 100 } : homes[(client.index / 8) % 4] };
    // The larger of the two axis distances decides, so the area around a home is a square.
    if (std::max(std::abs(home.x - client.at.x), std::abs(home.y - client.at.y)) > 12) {
        // From x = 100 towards a home at 160, the step of 60 is cut to 40 and the goal lies
        // between 136 and 144. Even with the scatter that is 44 tiles, within a walk's reach.
        return { client.at.x + std::clamp(home.x - client.at.x, -40, 40) + random_between(-4, 4),
                 client.at.y + std::clamp(home.y - client.at.y, -40, 40) + random_between(-4, 4) };
    }
    return { home.x + random_between(-12, 12), home.y + random_between(-12, 12) };
}

// One step of the bot's routine; the starting kit holds coins (0, 0), a rod (1, 0), a sword
// (2, 0) and bread (3, 0) and (0, 1).
void playing_bots::play(bot& client, bench_clock::time_point now) {
    const auto later = [&](int low, int high) { client.next_act = now + std::chrono::milliseconds{ random_between(low, high) }; };
    switch (client.kind) {
    case role::walker:
        // Walking is handled in act, so this only puts off the next call by a minute.
        later(60000, 60000);
        break;
    case role::fighter: {
        // Without goblins the remainder below would divide by zero.
        if (where.goblins.empty()) {
            later(60000, 60000);
            break;
        }
        // Spreads the fighters over the camps: with three goblins, fighters numbered 0 and 3
        // within their role share the first one.
        std::size_t goblin{ static_cast<std::size_t>(client.index / 4) % where.goblins.size() };
        const no::vector2<int> camp{ where.goblin_tiles[goblin] };
        if (client.step == 0) {
            // Halfway first: one walk reaches no farther than 50 tiles on both axes.
            if (!client.equipped) {
                // Happens once per bot. The slot in its own copy is cleared right away, without
                // waiting for the server's answer.
                queue(client.connection, make_packet(to_server::equip_item{ { 2, 0 } }));
                client.inventory[2] = {};
                client.equipped = true;
            }
            // The middle between (100, 100) and the camp: for a camp at (20, 160) that is (60,
            // 130).
            queue(client.connection, make_packet(to_server::walk_to_tile{ { (100 + camp.x) / 2, (100 + camp.y) / 2 } }));
            later(12000, 14000);
        } else if (client.step == 1) {
            queue(client.connection, make_packet(to_server::walk_to_tile{ { camp.x + random_between(-2, 2), camp.y + random_between(-2, 2) } }));
            later(12000, 14000);
        } else {
            // The bot's own goblin while it lives, else the next one of the camp that does.
            for (std::size_t tried{ 0 }; tried < where.goblins.size() && where.goblins[goblin] == -1; tried++) {
                // Wraps round at the end of the list. The count of tries stops the search after
                // one full turn if all goblins are dead.
                goblin = (goblin + 1) % where.goblins.size();
            }
            // With no goblin alive the attack is left out, but the step still counts and the bot
            // looks again after its usual delay.
            if (where.goblins[goblin] != -1) {
                queue(client.connection, make_packet(to_server::attack_target{ where.goblins[goblin] }));
                queue(client.connection, make_packet(to_server::attack_start{ where.goblins[goblin] }));
            }
            // Now and then a loaf of the bread it still holds (the kit has two).
            auto& slots = client.inventory;
            const auto bread = std::find_if(slots.begin(), slots.end(), [](const item_instance& item) { return item.definition_id == bread_definition; });
            // Steps 0 and 1 are the walks, so the meals fall on steps 6, 12 and so on, for as long
            // as the bot's copy still shows bread.
            if (client.step % 6 == 0 && bread != slots.end()) {
                const auto index = static_cast<int>(bread - slots.begin());
                queue(client.connection, make_packet(to_server::eat_item{ { index % inventory_container::columns, index / inventory_container::columns } }));
                *bread = {};
                eats_sent++;
            }
            later(8000, 15000);
        }
        client.step++;
        break;
    }
    case role::fisher: {
        if (where.shores.empty()) {
            later(60000, 60000);
            break;
        }
        // One index serves both lists: the tile to stand on and the water to cast at.
        const std::size_t spot{ static_cast<std::size_t>(client.index / 4) % where.shores.size() };
        // Only the first step walks. Each later one casts again from the same place, and the delay
        // leaves time for the walk to end first.
        if (client.step == 0) {
            if (!client.equipped) {
                queue(client.connection, make_packet(to_server::equip_item{ { 1, 0 } }));
                client.inventory[1] = {}; // the rod leaves the inventory for the hand
                client.equipped = true;
            }
            queue(client.connection, make_packet(to_server::walk_to_tile{ where.shores[spot] }));
            later(15000, 20000);
        } else {
            queue(client.connection, make_packet(to_server::cast_fishing_rod{ where.waters[spot] }));
            later(15000, 25000);
        }
        client.step++;
        break;
    }
    case role::trader: {
        // Pairs: traders 3 and 7 trade with each other, 11 and 15, and so on.
        const int partner_index{ (client.index / 4) % 2 == 0 ? client.index + 4 : client.index - 4 };
        // The partner's index may lie beyond the bots added so far; then there is nobody to trade
        // with.
        const bot* partner{ partner_index < static_cast<int>(bots.size()) ? bots[static_cast<std::size_t>(partner_index)].get() : nullptr };
        // The step doesn't advance while the partner is absent, so the exchange begins where it
        // left off once it has joined.
        if (!partner || partner->id == -1) {
            later(5000, 5000);
            break;
        }
        // Each side of a pair goes through request, offer and answer on its own timer; one full
        // turn takes 22 to 44 seconds.
        switch (client.step % 3) {
        case 0:
            queue(client.connection, make_packet(to_server::trade_request{ partner->id }));
            later(1000, 2000);
            break;
        case 1:
            queue(client.connection, make_packet(to_server::trade_offer_item{ { 0, 25 } }));
            later(1000, 2000);
            break;
        default:
            queue(client.connection, make_packet(to_server::trade_answer{ true }));
            later(20000, 40000);
            break;
        }
        client.step++;
        break;
    }
    }
}

// ---- the server process under the bots ----

long long cpu_ticks(int pid) {
    std::ifstream file{ "/proc/" + std::to_string(pid) + "/stat" };
    std::string text{ std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
    // The process name stands in parentheses and may itself hold spaces or brackets, so the fields
    // are counted from the last closing one.
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        // A process that has ended leaves no text to read, and its time is reported as 0.
        return 0;
    }
    std::vector<std::string> fields;
    std::size_t position{ end + 2 };
    while (position < text.size()) {
        const auto next = text.find(' ', position);
        // For the last field next is npos; the length is then far too large and substr cuts it at
        // the end of the text.
        fields.push_back(text.substr(position, next - position));
        if (next == std::string::npos) {
            break;
        }
        position = next + 1;
    }
    // After the name: state is field 0, utime field 11, stime field 12.
    return fields.size() > 12 ? std::stoll(fields[11]) + std::stoll(fields[12]) : 0;
}

long long resident_kib(int pid) {
    std::ifstream file{ "/proc/" + std::to_string(pid) + "/status" };
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // atoll skips the blanks after the label and stops at the unit, so a line ending in
            // "5120 kB" gives 5120.
            return std::atoll(line.c_str() + 6);
        }
    }
    return 0;
}

// Keeps the database, updates and statistics inside the given folder. All bots share the loopback
// address, so the limits per address must admit the whole crowd, with 16 to spare: 500 bots give
// 516.
std::vector<std::string> bench_server_arguments(const std::filesystem::path& folder, int bots) {
    return { "--port", "0", "--db", (folder / "bench.db").string(), "--updates", (folder / "updates").string(), "--stats-file",
             (folder / "ticks.txt").string(), "--connections-per-address", std::to_string(bots + 16), "--pending-logins",
             std::to_string(bots + 16), "--pending-logins-per-address", std::to_string(bots + 16) };
}
