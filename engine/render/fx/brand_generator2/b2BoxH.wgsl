// Brand generator box blur along rows.
//! import "fx/brand_generator2/b2Box.wgsl"

@fragment
fn fs_box(@builtin(position) fragPos: vec4f) -> @location(0) vec4f { return boxPass(fragPos, 0); }
