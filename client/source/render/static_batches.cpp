/*
 * Keeps placed copies of models grouped by square areas of tiles, bakes each area into a few
 * shared vertex arrays, and draws from them the triangles that are near enough, in view and turned
 * to the eye. Models are registered first; placing or removing an instance changes its area's
 * object list and marks the area. Drawing picks the areas in view, rebuilds the marked ones,
 * chooses a detail version for each object and then writes a fresh index list for each batch.
 * Batches refer to objects by their position in the area's list, so a change to that list must
 * mark the area before the next draw.
 */
#include "client/render/static_batches.hpp"

#include "no/gl.hpp"
#include "no/model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Indices are 16 bits: an array holds at most this many vertices.
constexpr std::size_t max_batch_vertices{ 65536 };

// The comparison is exact: the smallest difference counts as a move and costs the area a rebuild.
bool same_placement(const no::transform& a, const no::transform& b) {
    return a.position == b.position && a.rotation == b.rotation && a.scale == b.scale;
}

// Rounds down for a positive divisor, where plain division rounds towards zero. With a divisor of
// 8, -1 gives -8 / 8 = -1 and -9 gives -16 / 8 = -2; plain division would put tiles -7 to 7 all in
// area 0, nearly twice the size of the others.
int floor_div(int value, int divisor) {
    return value >= 0 ? value / divisor : (value - divisor + 1) / divisor;
}

// A mesh without indices draws its vertices in order.
void index_in_order(static_model_mesh& mesh) {
    // At the limit of 65536 vertices the last index is 65535, the highest a uint16_t holds. One
    // vertex more would wrap the count back to 0.
    if (mesh.indices.empty() && !mesh.vertices.empty() && mesh.vertices.size() <= max_batch_vertices) {
        mesh.indices.resize(mesh.vertices.size());
        std::iota(mesh.indices.begin(), mesh.indices.end(), uint16_t{ 0 });
    }
}

}

// Two distances instead of one keep an object near the border from flickering between versions. If
// the bounds were 30 and 40, an object drawn full would stay full up to 40 and one drawn far would
// stay far down to 30. An object not drawn yet has nothing to keep, so the midpoint, 35, decides.
static_detail static_detail_at(std::optional<static_detail> drawn, float distance) {
    if (!drawn) {
        return distance > (far_version_from + near_version_from) * 0.5f ? static_detail::far : static_detail::full;
    }
    if (*drawn == static_detail::full) {
        return distance > far_version_from ? static_detail::far : static_detail::full;
    }
    return distance < near_version_from ? static_detail::full : static_detail::far;
}

// Appends a copy of the mesh in world space. Its indices are shifted by the vertices already
// present: after 100 vertices, index 2 becomes 102. The caller must keep the total within
// max_batch_vertices, as the cast back to 16 bits would wrap.
void append_placed_mesh(const static_model_mesh& mesh, const glm::mat4& placement,
                        std::vector<no::static_object_vertex>& vertices, std::vector<uint16_t>& indices) {
    // The 3x3 part leaves out the translation, which must move positions but not directions.
    const glm::mat3 turn{ placement };
    const std::size_t base{ vertices.size() };
    vertices.reserve(base + mesh.vertices.size());
    for (const auto& vertex : mesh.vertices) {
        const glm::vec4 position{ placement * glm::vec4{ vertex.position.x, vertex.position.y, vertex.position.z, 1.0f } };
        const glm::vec3 normal{ turn * glm::vec3{ vertex.normal.x, vertex.normal.y, vertex.normal.z } };
        vertices.push_back({ { position.x, position.y, position.z }, { normal.x, normal.y, normal.z }, vertex.tex_coords });
    }
    indices.reserve(indices.size() + mesh.indices.size());
    for (const uint16_t index : mesh.indices) {
        indices.push_back(static_cast<uint16_t>(base + index));
    }
}

no::vector2<int> static_area_of(no::vector2<int> tile) {
    return { floor_div(tile.x, static_area_tiles), floor_div(tile.y, static_area_tiles) };
}

// A batch holds a plain id, so its vertex array has to be deleted here before the map goes.
static_batches::~static_batches() {
    for (auto& [key, where] : areas) {
        for (const auto& drawn : where.batches) {
            no::delete_vertex_array(drawn.vertex_array);
        }
    }
}

// The returned index is the model number that add expects. Entries are appended, so earlier
// numbers stay valid. A model with an empty mesh still takes a number, and add then ignores its
// placements.
int static_batches::add_model(static_model_mesh mesh, int texture, static_model_mesh far) {
    model_entry entry;
    index_in_order(mesh);
    // A far version without a full one is dropped, so that testing the full mesh is enough to know
    // whether there is anything to draw.
    if (mesh.vertices.empty()) {
        far = {};
    }
    index_in_order(far);
    if (!mesh.vertices.empty()) {
        // The bounds start inside out, so the first vertex replaces both. lowest() is the most
        // negative float, while min() would be the smallest positive one and spoil the maximum of
        // negative coordinates.
        entry.min = glm::vec3{ std::numeric_limits<float>::max() };
        entry.max = glm::vec3{ std::numeric_limits<float>::lowest() };
        // Either version may be drawn from the same placement, so the bounds must enclose both.
        for (const auto* version : { &mesh, &far }) {
            for (const auto& vertex : version->vertices) {
                const glm::vec3 position{ vertex.position.x, vertex.position.y, vertex.position.z };
                entry.min = glm::min(entry.min, position);
                entry.max = glm::max(entry.max, position);
            }
        }
    }
    entry.mesh = std::move(mesh);
    entry.far = std::move(far);
    entry.texture = texture;
    models.push_back(std::move(entry));
    return static_cast<int>(models.size()) - 1;
}

// Places an instance or moves the one that has this id. A model number out of range or an empty
// model returns before the lookup, so an earlier placement of the id stays as it is. Repeating the
// same placement also changes nothing and causes no rebuild.
void static_batches::add(int instance_id, int model, no::vector2<int> tile, const no::transform& placement) {
    if (model < 0 || model >= static_cast<int>(models.size()) || models[model].mesh.vertices.empty()) {
        return;
    }
    // A moved object keeps the version it drew, so that a move inside the band does not swap it.
    std::optional<static_detail> drawn;
    if (const auto held = area_of_instance.find(instance_id); held != area_of_instance.end()) {
        // The two maps are kept in step: an id in area_of_instance has its area in areas, which
        // at() relies on.
        const auto& objects = areas.at(held->second).objects;
        const auto object = std::find_if(objects.begin(), objects.end(),
                                         [instance_id](const placed_object& placed) { return placed.instance_id == instance_id; });
        if (object != objects.end() && object->model == model && object->tile == tile &&
            same_placement(object->placement, placement)) {
            return;
        }
        // The kept version is meaningful for the same model alone; another model starts with no
        // version and gets one when its area is next drawn.
        if (object != objects.end() && object->model == model) {
            drawn = object->detail;
        }
        // This can erase the whole area and with it the list that object points into, so the
        // version had to be copied out first.
        remove(instance_id);
    }
    placed_object object{ instance_id, model, placement, tile };
    object.detail = drawn;
    // The culling sphere grows with the largest scale but does not shrink below scale 1. At scale
    // 2 its centre lies 2.4 above the position and its radius is 6; at scale 0.5 they stay 1.2 and
    // 3.
    const float scale{ std::max({ std::abs(placement.scale.x), std::abs(placement.scale.y), std::abs(placement.scale.z), 1.0f }) };
    object.centre = { placement.position.x, placement.position.y + 1.2f * scale, placement.position.z };
    object.radius = 3.0f * scale;
    const glm::mat4 matrix{ placement.to_matrix() };
    const auto& entry = models[model];
    object.box_min = glm::vec3{ std::numeric_limits<float>::max() };
    object.box_max = glm::vec3{ std::numeric_limits<float>::lowest() };
    // Each bit of corner picks the low or high side of one axis: 5 is binary 101, so x and z take
    // the maximum and y the minimum. All eight are transformed because after a rotation a
    // different corner can be the extreme one.
    for (int corner{ 0 }; corner < 8; corner++) {
        const glm::vec3 local{ corner & 1 ? entry.max.x : entry.min.x, corner & 2 ? entry.max.y : entry.min.y,
                               corner & 4 ? entry.max.z : entry.min.z };
        const glm::vec3 placed{ matrix * glm::vec4{ local, 1.0f } };
        object.box_min = glm::min(object.box_min, placed);
        object.box_max = glm::max(object.box_max, placed);
    }
    // The box holds the sphere too, so that an area culled whole holds no object in view.
    object.box_min = glm::min(object.box_min, object.centre - glm::vec3{ object.radius });
    object.box_max = glm::max(object.box_max, object.centre + glm::vec3{ object.radius });
    const auto area_position = static_area_of(tile);
    const area_key key{ area_position.x, area_position.y };
    // The first object in an area creates it here. The new area has no batches, which is how draw
    // tells it from one that was built before.
    auto& where = areas[key];
    // The area's box grows by the object's; only a removal needs it measured anew.
    where.box_min = where.objects.empty() ? object.box_min : glm::min(where.box_min, object.box_min);
    where.box_max = where.objects.empty() ? object.box_max : glm::max(where.box_max, object.box_max);
    where.objects.push_back(object);
    where.marked = true;
    // Both contains and remove look an instance up through this map, so it must name the area that
    // now holds the object.
    area_of_instance[instance_id] = key;
}

void static_batches::remove(int instance_id) {
    // The braces make a list holding this one id; parentheses would make a list of instance_id
    // zeros.
    remove(std::vector<int>{ instance_id });
}

// Unknown ids are passed over. So is a repeated id, since its first occurrence takes it out of
// area_of_instance.
void static_batches::remove(const std::vector<int>& instance_ids) {
    // By area: an area that loses every object goes whole, any other loses its share in one pass.
    std::vector<std::pair<area_key, int>> leaving;
    leaving.reserve(instance_ids.size());
    for (const int instance_id : instance_ids) {
        if (const auto held = area_of_instance.find(instance_id); held != area_of_instance.end()) {
            leaving.emplace_back(held->second, instance_id);
            area_of_instance.erase(held);
        }
    }
    // Sorting by area and then by id puts each area's ids in one run, already ascending as
    // binary_search below requires. Ids 9 and 4 in area A and 2 in area B become (A, 4), (A, 9),
    // (B, 2).
    std::sort(leaving.begin(), leaving.end());
    std::vector<int> ids;
    for (auto first = leaving.begin(); first != leaving.end();) {
        const auto last = std::find_if(first, leaving.end(), [&](const auto& entry) { return entry.first != first->first; });
        const auto found = areas.find(first->first);
        if (found != areas.end()) {
            auto& where = found->second;
            ids.clear();
            for (auto entry = first; entry != last; ++entry) {
                ids.push_back(entry->second);
            }
            std::erase_if(where.objects, [&ids](const placed_object& placed) {
                return std::binary_search(ids.begin(), ids.end(), placed.instance_id);
            });
            // An empty area is erased rather than measured: with no objects its box would stay
            // inside out. Its arrays go first, as erasing it loses their ids.
            if (where.objects.empty()) {
                for (const auto& drawn : where.batches) {
                    no::delete_vertex_array(drawn.vertex_array);
                }
                areas.erase(found);
            } else {
                where.marked = true;
                // The remaining objects may span less, and a box can't be shrunk without looking
                // at each of them.
                measure(where);
            }
        }
        first = last;
    }
}

bool static_batches::contains(int instance_id) const {
    return area_of_instance.contains(instance_id);
}

void static_batches::measure(area& where) {
    where.box_min = glm::vec3{ std::numeric_limits<float>::max() };
    where.box_max = glm::vec3{ std::numeric_limits<float>::lowest() };
    for (const auto& object : where.objects) {
        where.box_min = glm::min(where.box_min, object.box_min);
        where.box_max = glm::max(where.box_max, object.box_max);
    }
}

// The objects grouped by model, each group in both versions of its model, split where it would
// outgrow the 16-bit indices. The area's arrays are reused in order (their stores only grow),
// surplus ones deleted.
void static_batches::rebuild(area& where) {
    where.marked = false;
    // The running total also tells draw whether anything has been built yet.
    rebuilds++;
    // Each model's objects must lie side by side, as a batch names its objects by a start and a
    // count. The order set here has to hold until the next rebuild; add and remove mark the area
    // when they disturb it.
    std::stable_sort(where.objects.begin(), where.objects.end(),
                     [](const placed_object& a, const placed_object& b) { return a.model < b.model; });
    std::vector<batch> old{ std::move(where.batches) };
    where.batches.clear();
    std::size_t reused{ 0 };
    std::vector<no::static_object_vertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<glm::vec4> planes;
    int objects{ 0 };
    int model{ -1 };
    int first{ 0 };
    auto detail = static_detail::full;
    // Closes the batch being filled and moves first on to the object after it. With 3000 vertices
    // a copy, 21 copies make 63000 and a 22nd would make 66000, so a batch of 21 is closed and the
    // next starts 21 objects later. It reads model, detail and first by reference, so they must be
    // set before a batch is filled.
    const auto flush = [&] {
        if (vertices.empty()) {
            return;
        }
        const int id{ reused < old.size() ? old[reused++].vertex_array
                                          : no::create_vertex_array(no::vertex_attributes<no::static_object_vertex>()) };
        no::bind_vertex_array(id);
        no::set_vertex_array_vertices(id, reinterpret_cast<unsigned char*>(vertices.data()),
                                      static_cast<unsigned int>(vertices.size() * sizeof(no::static_object_vertex)));
        no::set_vertex_array_indices(id, reinterpret_cast<unsigned char*>(indices.data()),
                                     static_cast<unsigned int>(indices.size() * sizeof(uint16_t)));
        where.batches.push_back({ model, detail, id, first, objects, std::move(planes) });
        planes.clear();
        vertices.clear();
        indices.clear();
        first += objects;
        objects = 0;
    };
    for (std::size_t group{ 0 }; group < where.objects.size();) {
        std::size_t end{ group };
        while (end < where.objects.size() && where.objects[end].model == where.objects[group].model) {
            end++;
        }
        const auto& entry = models[where.objects[group].model];
        // Every object is baked in each version its model has. A change of detail then only
        // changes which batch gives the object's indices, without a rebuild.
        for (const auto version : { static_detail::full, static_detail::far }) {
            const auto& mesh = entry.version(version);
            if (mesh.vertices.empty()) {
                continue;
            }
            model = where.objects[group].model;
            detail = version;
            // Both versions cover the same objects, so the far batches start again from the
            // beginning of the group.
            first = static_cast<int>(group);
            for (std::size_t k{ group }; k < end; k++) {
                if (vertices.size() + mesh.vertices.size() > max_batch_vertices) {
                    flush();
                }
                const std::size_t placed{ indices.size() };
                append_placed_mesh(mesh, where.objects[k].placement.to_matrix(), vertices, indices);
                // One plane is stored per whole triangle, in index order, so that draw_batch can
                // find a copy's planes by multiplication. Leftover indices make no plane, just as
                // the division by 3 there ignores them: 7 indices give 2 triangles in both places.
                for (std::size_t i{ placed }; i + 2 < indices.size(); i += 3) {
                    const auto& a = vertices[indices[i]].position;
                    const auto& b = vertices[indices[i + 1]].position;
                    const auto& c = vertices[indices[i + 2]].position;
                    const glm::vec3 corner{ a.x, a.y, a.z };
                    // The normal is left unnormalised because only the sign of the plane test
                    // matters. Corners (0,0,0), (1,0,0) and (0,1,0) give the normal (0,0,1) and
                    // offset 0: an eye at z = 5 yields 5 and sees the triangle, one at z = -5
                    // yields -5 and does not.
                    const glm::vec3 normal{ glm::cross(glm::vec3{ b.x, b.y, b.z } - corner, glm::vec3{ c.x, c.y, c.z } - corner) };
                    planes.emplace_back(normal, -glm::dot(normal, corner));
                }
                objects++;
            }
            // Closing here keeps a batch to one model and one version, which draw_batch needs for
            // its fixed vertex and triangle counts per copy.
            flush();
        }
        group = end;
    }
    for (std::size_t i{ reused }; i < old.size(); i++) {
        no::delete_vertex_array(old[i].vertex_array);
    }
}

// Beyond object_draw_distance the haze hides everything: an area whose box lies wholly farther
// away is skipped, as the objects were one by one.
bool static_batches::in_view(const area& where, const view_frustum& frustum, const glm::vec3& eye) const {
    // Clamping gives the point of the box closest to the eye, or the eye itself when it is inside,
    // so the distance is then 0.
    const glm::vec3 nearest{ glm::clamp(eye, where.box_min, where.box_max) };
    const glm::vec3 to_eye{ nearest - eye };
    if (glm::dot(to_eye, to_eye) > object_draw_distance * object_draw_distance) {
        return false;
    }
    return frustum.contains_box(where.box_min, where.box_max);
}

void static_batches::choose_details(area& where, const glm::vec3& eye) {
    for (auto& object : where.objects) {
        // Without a far mesh there is no far batch: an object set to far would match no batch and
        // disappear.
        if (models[object.model].far.vertices.empty()) {
            object.detail = static_detail::full;
            continue;
        }
        object.detail = static_detail_at(object.detail, glm::length(object.centre - eye));
    }
}

void static_batches::draw(const view_frustum& frustum, const glm::vec3& eye) {
    objects_drawn = 0;
    far_objects_drawn = 0;
    triangles_drawn = 0;
    calls = 0;
    // The list holds pointers into areas, which may have been erased since the last frame, so it
    // is filled anew. Nothing below adds or erases an area while they are in use.
    visible.clear();
    for (auto& [key, where] : areas) {
        if (in_view(where, frustum, eye)) {
            const glm::vec3 to_eye{ glm::clamp(eye, where.box_min, where.box_max) - eye };
            visible.emplace_back(glm::dot(to_eye, to_eye), &where);
        }
    }
    // Nearest first: the depth test then drops what the near objects hide before it is shaded,
    // and the nearest new areas are the first built.
    std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Read before the loop because rebuild raises the count. As long as nothing has been built,
    // the limit on new far areas does not apply, so the first view is built in one go.
    const bool first_frame{ rebuilds == 0 };
    int new_far_areas{ 0 };
    std::erase_if(visible, [&](const std::pair<float, area*>& entry) {
        area& where{ *entry.second };
        if (where.marked) {
            // Only an area without batches that begins beyond the start of the haze may wait. One
            // built before is rebuilt at once, since leaving it out would make visible objects
            // vanish. entry.first is a squared distance, hence the squared bound.
            const bool new_far{ where.batches.empty() && !first_frame && entry.first > world_haze_start * world_haze_start };
            // With a limit of 2 and five such areas, two are built in this frame and three leave
            // the list still marked, to be tried again in the next.
            if (new_far && new_far_areas == new_far_areas_per_frame) {
                return true; // built and drawn from a later frame
            }
            new_far_areas += new_far ? 1 : 0;
            rebuild(where);
        }
        choose_details(where, eye);
        return false;
    });
    if (visible.empty()) {
        return;
    }
    // The baked vertices are already in world space, so one identity matrix serves all batches.
    no::set_shader_model(glm::mat4{ 1.0f });
    int bound_texture{ -1 };
    for (const auto& [distance, where] : visible) {
        for (auto& drawn : where->batches) {
            const int texture{ models[drawn.model].texture };
            if (texture != bound_texture) {
                no::bind_texture(texture);
                bound_texture = texture;
            }
            draw_batch(drawn, *where, frustum, eye);
        }
    }
}

// The batch's objects in view that draw its version draw, the triangles of theirs that face the
// eye: the array's index list is replaced by those for the frame.
void static_batches::draw_batch(batch& drawn, const area& where, const view_frustum& frustum, const glm::vec3& eye) {
    // This has to be the version rebuild baked into the batch, since the offsets below are
    // multiples of its vertex and triangle counts.
    const auto& mesh = models[drawn.model].version(drawn.detail);
    const std::size_t vertex_count{ mesh.vertices.size() };
    const auto object_in_view = [&](const placed_object& object) {
        const glm::vec3 to_eye{ object.centre - eye };
        // The distance is taken to the centre, so the radius is added to keep an object until its
        // whole sphere is out of range.
        const float reach{ object_draw_distance + object.radius };
        return glm::dot(to_eye, to_eye) <= reach * reach && frustum.contains_sphere(object.centre, object.radius);
    };
    int in_view{ 0 };
    frame_indices.clear();
    const std::size_t triangle_count{ mesh.indices.size() / 3 };
    const glm::vec4 eye_point{ eye, 1.0f };
    nearest.clear();
    // k counts within the batch: the object is at first + k in the area, while its vertices and
    // planes are at the k-th place in the batch.
    for (int k{ 0 }; k < drawn.objects; k++) {
        const auto& object = where.objects[drawn.first + k];
        // An object baked in both versions appears in two batches; comparing the detail lets just
        // one of them draw it.
        if (object.detail != drawn.detail || !object_in_view(object)) {
            continue;
        }
        const glm::vec3 to_eye{ object.centre - eye };
        nearest.emplace_back(glm::dot(to_eye, to_eye), k);
    }
    // Nearest first inside the area too: a tree's pixels behind a nearer one fail the depth test
    // before they are shaded.
    std::sort(nearest.begin(), nearest.end());
    for (const auto& [distance, k] : nearest) {
        in_view++;
        // With 24 vertices a copy, copy 3 starts at vertex 72 and its mesh index 5 becomes 77. The
        // start fits 16 bits because rebuild splits batches at max_batch_vertices.
        const auto base = static_cast<uint16_t>(static_cast<std::size_t>(k) * vertex_count);
        const glm::vec4* planes{ drawn.planes.data() + static_cast<std::size_t>(k) * triangle_count };
        for (std::size_t t{ 0 }; t < triangle_count; t++) {
            // With w = 1 the dot product adds the plane's offset. Zero means the triangle is seen
            // edge-on or has no area, so it is skipped with those facing away.
            if (glm::dot(planes[t], eye_point) <= 0.0f) {
                continue;
            }
            for (std::size_t corner{ 0 }; corner < 3; corner++) {
                frame_indices.push_back(static_cast<uint16_t>(base + mesh.indices[t * 3 + corner]));
            }
        }
    }
    // Leaving before the counters means that objects in view with no triangle towards the eye are
    // not counted when the whole batch has none.
    if (frame_indices.empty()) {
        return;
    }
    no::bind_vertex_array(drawn.vertex_array);
    no::set_vertex_array_indices(drawn.vertex_array, reinterpret_cast<unsigned char*>(frame_indices.data()),
                                 static_cast<unsigned int>(frame_indices.size() * sizeof(uint16_t)));
    no::draw_vertex_array(drawn.vertex_array);
    calls++;
    objects_drawn += in_view;
    if (drawn.detail == static_detail::far) {
        far_objects_drawn += in_view;
    }
    triangles_drawn += static_cast<int>(frame_indices.size() / 3);
}

// The drawn counts and the number of calls describe the latest draw, which starts them at zero. An
// object adds at most one, as one of its versions is drawn.
int static_batches::drawn_objects() const {
    return objects_drawn;
}

int static_batches::drawn_far_objects() const {
    return far_objects_drawn;
}

int static_batches::drawn_triangles() const {
    return triangles_drawn;
}

int static_batches::draw_calls() const {
    return calls;
}

int static_batches::area_count() const {
    return static_cast<int>(areas.size());
}

// Areas out of view count too: they stay marked until a draw has them in view and rebuilds them.
int static_batches::marked_area_count() const {
    return static_cast<int>(std::count_if(areas.begin(), areas.end(), [](const auto& entry) { return entry.second.marked; }));
}

// A running total over all frames, which draw does not reset.
int static_batches::rebuild_count() const {
    return rebuilds;
}
