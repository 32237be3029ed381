// Ember veil composite at any pixel scale: one look sample a pixel or more.
//! import "fx/ember_veil/emberCompositeFrame.wgsl"

override EMBER_ONE_LOOK: bool = false;
