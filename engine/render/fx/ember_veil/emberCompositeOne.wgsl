// Ember veil composite at a pixel scale of 1 or more: one look sample a
// pixel.
//! import "fx/ember_veil/emberCompositeFrame.wgsl"

override EMBER_ONE_LOOK: bool = true;
