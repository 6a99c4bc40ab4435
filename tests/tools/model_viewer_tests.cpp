// Models on screen: the viewer's front view of the character, checked by its pixels, and a model
// without indices that loads its vertex array but is not drawn.

#include "gl_context.hpp"

#include "no/model.hpp"
#include "no/png.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Lit pixels (anything but the black background) in rows [top, bottom) of the picture.
int lit_pixels(const no::surface& image, int top, int bottom) {
    int count{ 0 };
    for (int y{ top }; y < bottom; y++) {
        for (int x{ 0 }; x < image.width(); x++) {
            count += (image.data()[y * image.width() + x] & 0x00FFFFFF) != 0;
        }
    }
    return count;
}

no::surface still(const std::string& arguments) {
    const std::string path{ (std::filesystem::temp_directory_path() / "brakmor_model_still.png").string() };
    std::filesystem::remove(path);
    const int result{ std::system(("./model_viewer --still " + path + " " + arguments).c_str()) };
    EXPECT_EQ(result, 0) << arguments;
    return no::load_png(path);
}

// The still frames the model's box: the character stands in the middle, its hips about half way
// down. Without legs the band of the thighs and shins is nearly empty; the upper body stays.
TEST(model_viewer, character_silhouette_and_the_variant_without_legs) {
    const no::surface whole{ still("--model character --animation idle") };
    ASSERT_EQ(whole.width(), 400);
    ASSERT_EQ(whole.height(), 600);
    const int total{ lit_pixels(whole, 0, whole.height()) };
    const double covered{ static_cast<double>(total) / (whole.width() * whole.height()) };
    EXPECT_GT(covered, 0.06);
    EXPECT_LT(covered, 0.35);
    // Nothing at the picture's left and right edges: the figure is framed, not cut.
    for (int y{ 0 }; y < whole.height(); y++) {
        ASSERT_EQ(whole.data()[y * whole.width()] & 0x00FFFFFF, 0u) << y;
        ASSERT_EQ(whole.data()[y * whole.width() + whole.width() - 1] & 0x00FFFFFF, 0u) << y;
    }

    const no::surface cut{ still("--model character --animation idle --cut legs") };
    const int legs_top{ whole.height() * 55 / 100 };
    const int legs_bottom{ whole.height() * 85 / 100 };
    const int legs_whole{ lit_pixels(whole, legs_top, legs_bottom) };
    const int legs_cut{ lit_pixels(cut, legs_top, legs_bottom) };
    EXPECT_GT(legs_whole, 2000);
    EXPECT_LT(legs_cut, legs_whole / 4);
    const int upper_whole{ lit_pixels(whole, 0, whole.height() * 45 / 100) };
    const int upper_cut{ lit_pixels(cut, 0, whole.height() * 45 / 100) };
    EXPECT_NEAR(upper_cut, upper_whole, upper_whole / 20);

    const no::surface no_body{ still("--model character --animation idle --cut body") };
    EXPECT_LT(lit_pixels(no_body, 0, whole.height() * 45 / 100), upper_whole * 3 / 4);
    EXPECT_NEAR(lit_pixels(no_body, legs_top, legs_bottom), legs_whole, legs_whole / 20);
}

TEST(model, vertices_without_indices_load_but_are_not_drawable) {
    test::gl_context context{ 64, 64 };
    ASSERT_TRUE(context.ready());
    no::model_data<no::static_object_vertex> data;
    data.name = "loose";
    data.vertices.resize(3);
    no::model model;
    model.load(data);
    EXPECT_NE(model.id(), -1);
    EXPECT_FALSE(model.is_drawable());
    data.indices = { 0, 1, 2 };
    model.load(data);
    EXPECT_TRUE(model.is_drawable());

    no::model moved{ std::move(model) };
    EXPECT_EQ(model.id(), -1);
    EXPECT_TRUE(moved.is_drawable());
}

}
