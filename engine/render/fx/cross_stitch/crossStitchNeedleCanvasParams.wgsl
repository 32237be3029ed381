// Cross stitch, needlepoint over the document canvas at its own size: the
// parameter block of the cell and cloth programs.

struct CrossStitchParams {
  resolution: vec2f,  // output width, height
  cell: vec2f,        // cell size (output px), loop phase
  tone: vec4f,        // brightness %, contrast %, gamma, clear cloth
  stitch0: vec4f,     // grid opacity, paper tolerance, skip paper, use mask
  mask0: vec4f,       // mask mode, threshold, invert, needs edge
  hdr: vec4f,         // emissive gain, pixel scale, seed offset, display analysis
  bg: vec4f,          // paper, linear
  grid: vec4f,        // chart grid, linear
  pal0: vec4f,        // threads, linear; w = 1 for a valid slot
  pal1: vec4f,
  pal2: vec4f,
  pal3: vec4f,
  pal4: vec4f,
  pal5: vec4f,
  sew: vec4f,         // re-sew amount, loop phase, tension cycles, sew ticks
  style: vec4f,       // 1, chart symbols, loose-thread density, shadow blur (document px)
  threads: vec4f,     // thread presence, cells per tile side, slots per tile, reach (output px)
  map: vec4f,         // lattice columns, rows; cell map texel width, height
  src: vec4f,         // picture width, height, cell size in picture px, 0
}
