// Stardust with every star and mote in reach of the search reckoned, none
// passed over: what the drawn program must match bit for bit.
//! import "fx/stardust/stardustCore.wgsl"

override SD_PASS_OVER: bool = false;
