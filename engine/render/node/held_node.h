// Framed nodes that draw with what the host hands them between frames: a
// glyph atlas (`GlyphAtlasNode`) or host pictures (`HostPictureNode`). Each
// keeps the latest handed value until the next one replaces it; the effect
// writes `draw_frame` and asks for the held value there. One thread at a
// time, as every node.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/host/host.h"
#include "render/node/frame.h"
#include "render/node/node.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"

namespace qv {

// A node that reads the glyph atlas the host draws for its `atlas_request`
// through a bilinear sampler of its own.
class GlyphAtlasNode : public FramedNode {
 public:
  GlyphAtlasNode(Gpu& gpu, std::string_view id, params::KeyList keys)
      : FramedNode(id, keys), sampler_(linear_sampler(gpu)) {}

  void use_glyph_atlas(GlyphAtlas&& atlas) override { atlas_ = std::move(atlas); }

 protected:
  // Refuses a frame drawn before any atlas came: "<id>: no glyph atlas (the
  // host draws it)".
  Result<void> atlas_ready() const {
    if (atlas_) return {};
    return make_error(ErrorKind::invalid, std::string(id()) + ": no glyph atlas (the host draws it)");
  }

  // The atlas; only after `atlas_ready` succeeded.
  const GlyphAtlas& atlas() const { return *atlas_; }
  WGPUTextureView atlas_view() const { return atlas_->texture.view.get(); }
  // The node's bilinear sampler, for the atlas and any other filtered read.
  WGPUSampler sampler() const { return sampler_.get(); }

 private:
  wgpu::Sampler sampler_;
  std::optional<GlyphAtlas> atlas_;
};

// A node that asks the host for pictures of `kinds` (static texts) and keeps
// each drawn picture in its request's slot. A buffer handed for a slot is
// dropped unless the effect keeps it with `hold_buffer`.
class HostPictureNode : public FramedNode {
 public:
  HostPictureNode(std::string_view id, params::KeyList keys, std::span<const std::string_view> kinds)
      : FramedNode(id, keys), kinds_(kinds) {}

  std::span<const std::string_view> host_kinds() const final { return kinds_; }

  void use_host_picture(size_t slot, HostPicture picture) override { held_.put(slot, std::move(picture)); }

 protected:
  // Keeps a buffer in its slot, so that `picture` refuses it by its own
  // message rather than as a picture not drawn yet.
  void hold_buffer(size_t slot, wgpu::Buffer buffer) { held_.put(slot, std::move(buffer)); }

  // The picture of `slot`, or `held_picture`'s failure naming "<id>: <what>".
  Result<const HostPicture*> picture(size_t slot, std::string_view what) const {
    return held_picture(held_, slot, std::string(id()) + ": " + std::string(what));
  }

 private:
  std::span<const std::string_view> kinds_;
  Held held_;
};

}  // namespace qv
