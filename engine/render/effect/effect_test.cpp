/*
 * Draws small programs on a real GPU context and checks the pixels, the chosen variant, and what
 * the store and the bind group cache hold. Shader text goes through compiled_wgsl, which gives the
 * WGSL and layout JSON that an Effect is made from; uniform writes then decide the variant, and a
 * submitted frame is read back or a pipeline is asked for. Background builds are steered with hold
 * and release on the context's builds. Tests that need a fresh build append a WGSL comment to
 * their text, because the store tells pipelines apart by text.
 */
#include "render/effect/effect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/shaderc/shaderc_testing.h"

namespace {

using qv::blocks::V4;

// The C++ twin of the WGSL struct ColorParams below: one vec4f, so 16 bytes. Both sides must
// change together, since a draw reads these bytes as the WGSL struct.
#define QV_COLOR_PARAMS(M) M(color, vec4f, 0)
QV_STRUCT_BLOCK(ColorParams, "ColorParams", 16, QV_COLOR_PARAMS);

using qv::test::compiled_wgsl;

// Has neither moves nor a field switch, so the full text at index 0 is its one variant. That is
// why tests using this source look at pipelines[0].
const char* solid_wgsl = R"(
struct ColorParams { color: vec4f }
@group(0) @binding(0) var<uniform> params: ColorParams;
@fragment fn fs_main(@location(0) uv: vec2f) -> @location(0) vec4f { return params.color; }
)";

// Moves and field switches as the shared libraries declare them.
const char* motion_wgsl = R"(
struct MovesParams { head: vec4f, moves: array<vec4f, 16> }
struct ColorParams { color: vec4f }
const FIELD_ON: bool = true;
@group(0) @binding(0) var<uniform> params: ColorParams;
@group(0) @binding(1) var<uniform> moves: MovesParams;
@fragment fn fs_main(@location(0) uv: vec2f) -> @location(0) vec4f {
  var c = params.color;
  c.x = c.x + moves.head.x;
  if (FIELD_ON) { c.y = c.y + 0.0; }
  return c;
}
)";

class EffectTest : public qv::test::GpuTest {};

TEST_F(EffectTest, FullscreenProgramDrawsItsUniformColour) {
  auto p = compiled_wgsl({{"solid.wgsl", solid_wgsl}}, "solid.wgsl");
  // Checks inside this lambda are EXPECT_*, because the ASSERT_* macros return void and would not
  // compile in a function that returns a Result.
  auto r = gpu().scoped([&]() -> qv::Result<std::vector<std::byte>> {
    qv::Effect e = qv::Effect::fullscreen(gpu(), p.wgsl, p.layout, "qvstudio.test.solid", WGPUTextureFormat_RGBA8Unorm, {});
    EXPECT_EQ(e.variants().parts.vertex_entry, "zelk_fullscreen_vs");
    EXPECT_TRUE(e.write("params", ColorParams{V4{1, 0.5, 0, 1}}).ok());
    qv::Target t = gpu().texture({4, 3}, WGPUTextureFormat_RGBA8Unorm, "out");
    qv::Frame frame = gpu().frame();
    // Draws with empty resources, as the one binding is the uniform, which comes from the program
    // itself. The frame must be submitted before read_pixels, or the draw would not be in the
    // target yet.
    e.draw_into(frame, t.view.get(), false, {});
    frame.submit();
    return qv::read_pixels(gpu(), t);
  });
  ASSERT_TRUE(r.ok()) << r.message();
  // 4 x 3 pixels of 4 bytes make 48: the readback has no row padding, though WebGPU copies to
  // buffers align rows to 256 bytes.
  ASSERT_EQ(r->size(), 4u * 3 * 4);
  for (size_t i = 0; i < r->size(); i += 4) {
    EXPECT_EQ((*r)[i], std::byte{255});
    // 0.5 * 255 = 127.5, which is stored as 128.
    EXPECT_EQ((*r)[i + 1], std::byte{128});
    EXPECT_EQ((*r)[i + 2], std::byte{0});
    EXPECT_EQ((*r)[i + 3], std::byte{255});
  }
}

TEST_F(EffectTest, VariantsFollowTheUniformShadow) {
  auto p = compiled_wgsl({{"motion.wgsl", motion_wgsl}}, "motion.wgsl");
  auto r = gpu().scoped([&]() -> qv::Result<qv::Unit> {
    qv::Effect e = qv::Effect::create(gpu(), p.wgsl, p.layout, "qvstudio.test.motion");
    auto& v = e.variants();
    // MovesParams and FIELD_ON in the source give both switches something to drop, so all four
    // combinations have a text.
    EXPECT_TRUE(v.texts[0] && v.texts[1] && v.texts[2] && v.texts[3]);
    EXPECT_TRUE(v.pipelines[3].has_value()) << "the plainest is built at once";
    EXPECT_FALSE(v.pipelines[0].has_value());
    // No field slot counts as live field motion, so the field stays compiled in.
    EXPECT_EQ(e.variant_for_draw(), 1) << "moves never written: moves-plain, field kept";
    // A nonzero head.x makes the moves live, which clears bit 0. The field bit was clear already,
    // so the choice goes from 1 to 0.
    qv::blocks::MovesParams m;
    m.head.x = 0.25;
    EXPECT_TRUE(e.write("moves", m).ok());
    EXPECT_EQ(e.variant_for_draw(), 0);
    // Index 0 has no fuller variant that could stand in, so true means its own pipeline is ready.
    // With no PipelineWait scope here, the call waits for the build. It also fills the cell that
    // was empty above, seen through the reference v.
    EXPECT_TRUE(e.built_for_blocks(m, {}));
    EXPECT_TRUE(v.pipelines[0].has_value());
    return qv::Unit{};
  });
  ASSERT_TRUE(r.ok()) << r.message();
}

// The bytes of a cleared 2 x 2 rgba16float target after one draw of `e`.
std::vector<std::byte> draw_solid(qv::Gpu& gpu, qv::Effect& e) {
  // 2 x 2 pixels of four half floats make 32 bytes. The draw passes load as false, so the pass
  // clears the target first and a left-out draw still gives defined bytes.
  qv::Target t = gpu.texture({2, 2}, WGPUTextureFormat_RGBA16Float, "out");
  qv::Frame frame = gpu.frame();
  e.draw_into(frame, t.view.get(), false, {});
  frame.submit();
  auto pixels = qv::read_pixels(gpu, t);
  EXPECT_TRUE(pixels.ok()) << pixels.message();
  // An empty result has already been recorded as a failure above, so two failed readbacks that
  // compare equal cannot make a test pass.
  return pixels.ok() ? *pixels : std::vector<std::byte>{};
}

TEST_F(EffectTest, ADrawWaitsForItsPipelineOrIsLeftOut) {
  // The added line makes this text new to the store. A pipeline already stored for the plain text
  // would be ready at once, and there would be no build to hold.
  auto p = compiled_wgsl({{"solid.wgsl", std::string(solid_wgsl) + "// held\n"}}, "solid.wgsl");
  // Must come before create, which starts the build of the plainest variant at once.
  gpu().pipeline_builds()->hold("qvstudio.test.held");
  qv::Effect e = qv::Effect::create(gpu(), p.wgsl, p.layout, "qvstudio.test.held");
  ASSERT_TRUE(e.write("params", ColorParams{V4{1, 0.5, 0, 1}}).ok());
  std::vector<std::byte> left_out;
  {
    // A limit of zero looks once whether the pipeline is ready and does not wait. The braces end
    // the scope before the second draw, which has to wait.
    qv::PipelineWait wait(std::chrono::milliseconds(0));
    left_out = draw_solid(gpu(), e);
    EXPECT_TRUE(wait.missed()) << "the build is held";
    // Asked inside the scope on purpose: outside it, a held build would keep this call waiting up
    // to pipeline_build_limit, 600,000 ms or ten minutes.
    EXPECT_FALSE(e.built_for_blocks({}, {}));
  }
  // Has to come before the next draw, which is outside the scope and would otherwise wait out the
  // limit and then fault.
  gpu().pipeline_builds()->release();
  const std::vector<std::byte> drawn = draw_solid(gpu(), e);
  ASSERT_EQ(left_out.size(), drawn.size());
  for (std::byte b : left_out) EXPECT_EQ(b, std::byte{0}) << "a left-out draw leaves the cleared target";
  // Outside a scope the draw waits for the build: the colour as half floats.
  const uint16_t expected[] = {0x3c00, 0x3800, 0x0000, 0x3c00};
  for (size_t i = 0; i < drawn.size(); i += 2) {
    // Half floats lie low byte first. At i = 2 the bytes 0x00 and 0x38 give 0x3800, which is 0.5,
    // and (2 / 2) % 4 = 1 picks green.
    uint16_t h = std::to_integer<uint16_t>(drawn[i]) | std::to_integer<uint16_t>(drawn[i + 1]) << 8;
    EXPECT_EQ(h, expected[(i / 2) % 4]) << "byte " << i;
  }
}

TEST_F(EffectTest, AFullerVariantAlreadyBuiltStandsInForOneStillBuilding) {
  auto p = compiled_wgsl({{"motion.wgsl", std::string(motion_wgsl) + "// fuller\n"}}, "motion.wgsl");
  qv::Effect e = qv::Effect::create(gpu(), p.wgsl, p.layout, "qvstudio.test.fuller");
  ASSERT_TRUE(e.write("params", ColorParams{V4{0, 0.5, 0, 1}}).ok());
  qv::blocks::MovesParams live;
  live.head.x = 0.5;
  ASSERT_TRUE(e.write("moves", live).ok());
  const std::vector<std::byte> full = draw_solid(gpu(), e);
  // Moves back at zero choose the moves-plain variant, whose build is held;
  // the full variant draws what it would.
  gpu().pipeline_builds()->hold("qvstudio.test.fuller");
  ASSERT_TRUE(e.write("moves", qv::blocks::MovesParams{}).ok());
  // Index 1 drops the moves and keeps the field. Variant 3, begun at creation, cannot stand in for
  // it because it lacks the field code; index 0 can, as moves of zero add nothing.
  EXPECT_EQ(e.variant_for_draw(), 1);
  std::vector<std::byte> plain;
  {
    qv::PipelineWait wait(std::chrono::milliseconds(0));
    plain = draw_solid(gpu(), e);
    EXPECT_FALSE(wait.missed());
  }
  gpu().pipeline_builds()->release();
  EXPECT_EQ(plain, draw_solid(gpu(), e));
  // Red is 0 + 0.5 with live moves and 0 without. If the second write had not reached the shader,
  // the equality above would hold for the wrong reason.
  EXPECT_NE(plain, full) << "moves.head.x reaches the red channel";
}

TEST(EffectShutdown, AContextGoesWhileItsBuildsRunOrWait) {
  // A build running in the library and one never started: the context and
  // its programs go at once, without waiting and without a fault.
  for (bool held : {false, true}) {
    // Makes its own context in place of the fixture's, because the test destroys it.
    auto gpu = qv::Gpu::create({.pipeline_cache = false});
    ASSERT_TRUE(gpu.ok()) << gpu.message();
    // Long enough that its build is still running when the context goes.
    std::string text = R"(
struct ColorParams { color: vec4f }
@group(0) @binding(0) var<uniform> params: ColorParams;
@fragment fn fs_main(@location(0) uv: vec2f) -> @location(0) vec4f {
  var x = params.color.x;
)";
    // Each line feeds x into the next, so the 200 steps form one chain that cannot be shortened by
    // dropping lines. The first is x = sin(x * params.color.y + 0.0) * params.color.z.
    for (int i = 0; i < 200; ++i) text += "  x = sin(x * params.color.y + " + std::to_string(i) + ".0) * params.color.z;\n";
    text += std::string("  return vec4f(x); }\n// ") + (held ? "held" : "running") + "\n";
    auto p = compiled_wgsl({{"solid.wgsl", text}}, "solid.wgsl");
    if (held) (*gpu)->pipeline_builds()->hold("qvstudio.test");
    // Optional, so that the program can be destroyed at a chosen point. The two rounds cover both
    // orders: program before context when held, context before program when running.
    std::optional<qv::Effect> e(qv::Effect::create(**gpu, p.wgsl, p.layout, "qvstudio.test.shutdown"));
    if (held) {
      e.reset();
      gpu->reset();
    } else {
      // The arrow reaches the pointer inside the Result, so this drops the context and leaves an
      // ok Result holding null. The program outlives its context here and must still be destroyed
      // without a fault.
      gpu->reset();
      e.reset();
    }
    EXPECT_FALSE(*gpu);
  }
}

TEST(EffectVariants, ChoiceFallsBackAcrossMissingTexts) {
  // Needs no GPU, since choose depends on which texts are present and not on their content. A
  // fallback may add code but not drop live code: with moves idle and field live the wish is 1,
  // and if that is missing, 2 would lose the field, so the answer is 0.
  qv::Variants v;
  struct Row {
    const char* why;
    std::array<bool, 4> present;
    bool moves_idle, field_idle;
    int expected;
  } rows[] = {
      {"all present, both idle", {true, true, true, true}, true, true, 3},
      {"keep-moves: field plain only", {true, false, true, false}, true, true, 2},
      {"moves idle, field live, no moves text", {true, false, true, false}, true, false, 0},
      {"only the full text", {true, false, false, false}, true, true, 0},
      {"moves live", {true, true, true, true}, false, true, 2},
  };
  for (const Row& r : rows) {
    // Sets all four slots, because v is shared by the rows and would otherwise keep texts from the
    // row before.
    for (int i = 0; i < 4; ++i) v.texts[i] = r.present[i] ? std::optional<std::string>("x") : std::nullopt;
    EXPECT_EQ(v.choose(r.moves_idle, r.field_idle), r.expected) << r.why;
  }
}

TEST_F(EffectTest, StoreSharesLayoutsAndModules) {
  auto a = compiled_wgsl({{"solid.wgsl", solid_wgsl}}, "solid.wgsl");
  // Differs from the first text by a comment alone, so its bindings are the same but its text is
  // not.
  const std::string other = std::string(solid_wgsl) + "\n// another text\n";
  auto b = compiled_wgsl({{"solid.wgsl", other}}, "solid.wgsl");
  auto r = gpu().scoped([&]() -> qv::Result<qv::Unit> {
    qv::Effect e1 = qv::Effect::create(gpu(), a.wgsl, a.layout, "first");
    qv::Effect e2 = qv::Effect::create(gpu(), a.wgsl, a.layout, "second");
    qv::Effect e3 = qv::Effect::create(gpu(), b.wgsl, b.layout, "third");
    EXPECT_EQ(e1.variants().parts.layout, e2.variants().parts.layout) << "labels are not part of the key";
    // The layout follows from the bindings, so programs with different texts share it.
    EXPECT_EQ(e1.variants().parts.layout, e3.variants().parts.layout);
    EXPECT_TRUE(e1.variants().pipelines[0]->ask() == e2.variants().pipelines[0]->ask());
    // Pipelines depend on the text too: the same text gives one shared pipeline, and a changed
    // comment is enough to get another.
    EXPECT_FALSE(e1.variants().pipelines[0]->ask() == e3.variants().pipelines[0]->ask());
    return qv::Unit{};
  });
  ASSERT_TRUE(r.ok()) << r.message();
}

TEST_F(EffectTest, ShaderChecksSettingIsReadPerNewModule) {
  auto store = gpu().pipelines();
  // The rows show an exact match: other case, a trailing space or an empty value leave the checks
  // on.
  struct Row {
    const char* value;  // null: unset
    bool off;
  } rows[] = {{nullptr, false}, {"off", true}, {"OFF", false}, {"off ", false}, {"", false}};
  int n = 0;
  for (const Row& r : rows) {
    if (r.value)
      ::setenv("QUORVEL_SHADER_CHECKS", r.value, 1);
    else
      ::unsetenv("QUORVEL_SHADER_CHECKS");
    // The counter gives each row a text of its own. With a repeated text the store would answer
    // from the earlier module, and the new setting would not be read.
    std::string text = "@compute @workgroup_size(1) fn cs() {}\n// " + std::to_string(n++);
    (void)store->shader_module(gpu().device(), "checks", text);
    EXPECT_EQ(store->module_checks_off(text), r.off) << (r.value ? r.value : "unset");
  }
  // A module made while the setting was "off" stays as it was made.
  ::setenv("QUORVEL_SHADER_CHECKS", "off", 1);
  std::string kept = "@compute @workgroup_size(1) fn cs() {}\n// kept";
  (void)store->shader_module(gpu().device(), "checks", kept);
  ::unsetenv("QUORVEL_SHADER_CHECKS");
  (void)store->shader_module(gpu().device(), "checks", kept);
  // The second call ran with the variable unset, yet the text was already known, so the answer is
  // still that of the first call.
  EXPECT_EQ(store->module_checks_off(kept), true);
}

TEST_F(EffectTest, ConcurrentBuildsEndWithOneStoredPipeline) {
  auto p = compiled_wgsl({{"solid.wgsl", std::string(solid_wgsl) + "// concurrent\n"}}, "solid.wgsl");
  // Taken before the threads start and compared as a difference, so pipelines stored earlier do
  // not matter.
  const size_t before = gpu().pipelines()->render_count();
  std::vector<std::thread> threads;
  // Sized up front, so each thread writes its own element without a lock and the vector does not
  // move. The threads take i by copy because the loop goes on changing it.
  std::vector<WGPURenderPipeline> got(6);
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      qv::Effect e = qv::Effect::create(gpu(), p.wgsl, p.layout, "race");
      // The program ends with the lambda, so the raw handle is kept for comparison and not used to
      // draw.
      got[i] = e.variants().pipelines[0]->ask().get();
    });
  for (auto& t : threads) t.join();
  // Six programs asked for the same single variant at about the same time; whichever build is
  // stored, all six must end with that one.
  EXPECT_EQ(gpu().pipelines()->render_count(), before + 1);
  for (WGPURenderPipeline g : got) EXPECT_EQ(g, got[0]);
}

TEST_F(EffectTest, BindGroupsAreReusedByResourceIdentity) {
  const char* tex_wgsl = R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@fragment fn fs_main(@location(0) uv: vec2f) -> @location(0) vec4f { return textureSample(src, samp, uv); }
)";
  auto p = compiled_wgsl({{"tex.wgsl", tex_wgsl}}, "tex.wgsl");
  auto r = gpu().scoped([&]() -> qv::Result<qv::Unit> {
    qv::Effect e = qv::Effect::create(gpu(), p.wgsl, p.layout, "tex");
    qv::wgpu::Sampler s = qv::linear_sampler(gpu());
    // Keeps the targets alive for the whole test, so no new view can get the handle of a freed one
    // and be taken for it.
    std::vector<qv::Target> targets;
    for (int i = 0; i < 10; ++i) targets.push_back(gpu().target({2, 2}, "t"));
    auto bind = [&](WGPUTextureView v) {
      qv::Named<WGPUTextureView> tex[] = {{"src", v}};
      qv::Named<WGPUSampler> sam[] = {{"samp", s.get()}};
      return e.bind({tex, sam, {}});
    };
    bind(targets[0].view.get());
    bind(targets[0].view.get());
    EXPECT_EQ(e.groups().created(), 1u) << "same views, one group";
    // Identity, not description: an identical texture is another resource.
    qv::Target twin = gpu().target({2, 2}, "t");
    bind(twin.view.get());
    EXPECT_EQ(e.groups().created(), 2u) << "an identical texture misses";
    // With targets[0] and the twin this makes ten different views bound, so created() is 10. The
    // cache holds fewer, and the oldest lists are gone.
    for (int i = 1; i < 9; ++i) bind(targets[i].view.get());
    EXPECT_EQ(e.groups().size(), qv::BindGroups::capacity);
    uint64_t made = e.groups().created();
    bind(targets[8].view.get());
    EXPECT_EQ(e.groups().created(), made) << "recent entry hits";
    bind(targets[0].view.get());
    // Binding targets[0] again makes an eleventh group, although its list had been cached at the
    // start.
    EXPECT_EQ(e.groups().created(), made + 1) << "the first list fell out";
    return qv::Unit{};
  });
  ASSERT_TRUE(r.ok()) << r.message();
}

TEST_F(EffectTest, FaultsNameTheProgram) {
  struct Row {
    const char* why;
    std::string layout;
    std::string fault;
  } rows[] = {
      {"group other than 0",
       R"({"bindings":[{"binding":0,"group":1,"kind":"sampler","name":"s"}],"entries":[{"name":"fs","stage":"fragment","uses":[]}]})",
       "p: only group 0 is ported"},
      {"unknown kind",
       R"({"bindings":[{"binding":0,"group":0,"kind":"external","name":"e"}],"entries":[{"name":"fs","stage":"fragment","uses":[]}]})",
       "p: binding e of kind external is not ported"},
      {"no fragment entry", R"({"bindings":[],"entries":[]})", "a fragment entry"},
      {"not JSON", "{", "layout json"},
  };
  // The source stays empty because the layout JSON alone must bring about each fault. The label
  // "p" is what the messages begin with where they name the program.
  for (const Row& r : rows) {
    try {
      (void)qv::Effect::create(gpu(), "", r.layout, "p");
      ADD_FAILURE() << r.why;
    } catch (const qv::Fault& f) {
      // Compares the beginning alone, so a row need not spell out what follows, such as details on
      // the bad JSON. A message that is too short simply compares unequal.
      EXPECT_EQ(std::string(f.what()).substr(0, r.fault.size()), r.fault) << r.why;
    }
  }
  auto p = compiled_wgsl({{"solid.wgsl", solid_wgsl}}, "solid.wgsl");
  const char* tex_wgsl = R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@fragment fn fs_main(@location(0) uv: vec2f) -> @location(0) vec4f { return textureLoad(src, vec2i(0), 0); }
)";
  auto t = compiled_wgsl({{"t.wgsl", tex_wgsl}}, "t.wgsl");
  qv::Effect e = qv::Effect::create(gpu(), t.wgsl, t.layout, "qvstudio.t");
  try {
    // The shader uses textureLoad, so src is its one binding and the fault can be about nothing
    // else. It comes from bind, before any pass is encoded.
    e.bind({});
    ADD_FAILURE() << "missing texture";
  } catch (const qv::Fault& f) {
    EXPECT_STREQ(f.what(), "qvstudio.t: no texture src");
  }
}

TEST(EffectLayoutEntries, KindsMapToBindingTypes) {
  // Names, not kinds, decide here: "data" and "layers" are both Float textures, and "linear" and
  // "gather" both samplers, yet the listed ones get the unfilterable and non-filtering types.
  const std::vector<std::string> plain = {"data", "gather"};
  using T = qv::LayoutEntry::Type;
  constexpr WGPUShaderStage vf = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  // A WebGPU layout entry has a member for each kind of binding, and one of them may be in use.
  // These values let every row check that the others stay unset.
  constexpr WGPUSamplerBindingType no_sampler = WGPUSamplerBindingType_BindingNotUsed;
  constexpr WGPUTextureSampleType no_texture = WGPUTextureSampleType_BindingNotUsed;
  constexpr WGPUBufferBindingType no_buffer = WGPUBufferBindingType_BindingNotUsed;
  struct Row {
    qv::Binding b;
    T type;
    WGPUTextureViewDimension dim;
    // Fragment alone for the "storage" row, because WebGPU does not allow writable storage buffers
    // in the vertex stage; the read-only one is visible to both.
    WGPUShaderStage visibility;
    WGPUSamplerBindingType sampler;  // the library binding types
    WGPUTextureSampleType texture;
    WGPUBufferBindingType buffer;
  } rows[] = {
      {{"data", "texture:D2:Float:single:single", {}, 0, 1}, T::texture_unfilterable, WGPUTextureViewDimension_2D, vf,
       no_sampler, WGPUTextureSampleType_UnfilterableFloat, no_buffer},
      {{"layers", "texture:D2:Float:array:single", {}, 0, 2}, T::texture_float, WGPUTextureViewDimension_2DArray, vf,
       no_sampler, WGPUTextureSampleType_Float, no_buffer},
      {{"out", "storage", {}, 0, 3}, T::storage, WGPUTextureViewDimension_2D, WGPUShaderStage_Fragment, no_sampler,
       no_texture, WGPUBufferBindingType_Storage},
      {{"d", "depth:D2:single", {}, 0, 4}, T::texture_depth, WGPUTextureViewDimension_2D, vf, no_sampler,
       WGPUTextureSampleType_Depth, no_buffer},
      {{"linear", "sampler", {}, 0, 5}, T::sampler, WGPUTextureViewDimension_2D, vf,
       WGPUSamplerBindingType_Filtering, no_texture, no_buffer},
      {{"gather", "sampler", {}, 0, 6}, T::sampler_plain, WGPUTextureViewDimension_2D, vf,
       WGPUSamplerBindingType_NonFiltering, no_texture, no_buffer},
      {{"list", "read-only-storage", {}, 0, 7}, T::read_only_storage, WGPUTextureViewDimension_2D, vf, no_sampler,
       no_texture, WGPUBufferBindingType_ReadOnlyStorage},
      {{"block", "uniform", {}, 0, 8}, T::uniform, WGPUTextureViewDimension_2D, vf, no_sampler, no_texture,
       WGPUBufferBindingType_Uniform},
  };
  for (const Row& r : rows) {
    qv::LayoutEntry e = qv::render_layout_entry(r.b, plain, "p");
    EXPECT_EQ(e.type, r.type) << r.b.name;
    EXPECT_EQ(e.view_dimension, r.dim) << r.b.name;
    EXPECT_EQ(e.visibility, r.visibility) << r.b.name;
    const WGPUBindGroupLayoutEntry w = qv::to_wgpu(e);
    EXPECT_EQ(w.binding, r.b.binding) << r.b.name;
    EXPECT_EQ(w.sampler.type, r.sampler) << r.b.name;
    EXPECT_EQ(w.texture.sampleType, r.texture) << r.b.name;
    EXPECT_EQ(w.buffer.type, r.buffer) << r.b.name;
  }
  // The storage textures ported: 2D, read only, of the formats in the table.
  for (const auto& [kind, format] :
       {std::pair{"storage-texture:D2:single:rgba32float:read", WGPUTextureFormat_RGBA32Float},
        std::pair{"storage-texture:D2:single:rgba8unorm:read", WGPUTextureFormat_RGBA8Unorm},
        std::pair{"storage-texture:D2:single:rgba16float:read", WGPUTextureFormat_RGBA16Float},
        std::pair{"storage-texture:D2:single:rg32float:read", WGPUTextureFormat_RG32Float},
        std::pair{"storage-texture:D2:single:r32float:read", WGPUTextureFormat_R32Float}}) {
    const qv::LayoutEntry st = qv::render_layout_entry({"table", kind, {}, 0, 9}, plain, "p");
    EXPECT_EQ(st.type, T::storage_texture_read) << kind;
    const WGPUBindGroupLayoutEntry sw = qv::to_wgpu(st);
    EXPECT_EQ(sw.storageTexture.access, WGPUStorageTextureAccess_ReadOnly) << kind;
    EXPECT_EQ(sw.storageTexture.format, format) << kind;
    EXPECT_EQ(sw.storageTexture.viewDimension, WGPUTextureViewDimension_2D) << kind;
    EXPECT_EQ(sw.texture.sampleType, no_texture) << kind;
    // A texture can be bound this way only if it was created with the storage usage, so the
    // formats accepted here and those storage_readable names must agree.
    EXPECT_TRUE(qv::storage_readable(format)) << kind << ": its textures lack the storage usage";
  }
  // Each kind breaks one condition: access other than read, a format outside the table, an array
  // view, an empty format, or no format part at all.
  for (const char* kind :
       {"storage-texture:D2:single:rgba32float:write", "storage-texture:D2:single:rgba32float:read_write",
        "storage-texture:D2:single:rgba8uint:read", "storage-texture:D2:array:rgba32float:read",
        "storage-texture:D2:single::read", "storage-texture:D2:single:read"}) {
    try {
      (void)qv::render_layout_entry({"t", kind, {}, 0, 9}, plain, "p");
      ADD_FAILURE() << kind;
    } catch (const qv::Fault& f) {
      EXPECT_EQ(std::string(f.what()), std::string("p: binding t of kind ") + kind + " is not ported");
    }
  }
  qv::Binding u{"u", "uniform", nlohmann::json{{"kind", "scalar"}, {"scalar", "f32"}, {"size", 4}}, 0, 0};
  // A size from the layout is used as it stands: 4 is not raised to 16.
  EXPECT_EQ(qv::render_layout_entry(u, {}, "p").min_binding_size, 4u);
  // Without reflection data there is no size to read, so the fallback of 16 applies.
  u.layout.reset();
  EXPECT_EQ(qv::render_layout_entry(u, {}, "p").min_binding_size, 16u);
}

}  // namespace
