// Stardust as drawn: stars and motes that cannot reach the pixel are passed
// over.
//! import "fx/stardust/stardustCore.wgsl"

override SD_PASS_OVER: bool = true;
