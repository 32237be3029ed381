// The linear congruential generator x' = 1664525 x + 1013904223 (mod 2^32).

// x(k) from x(0), by composing the affine step over the bits of k.
fn lcgAt(x0: u32, k: u32) -> u32 {
  var mul = 1u;
  var add = 0u;
  var stepMul = 1664525u;
  var stepAdd = 1013904223u;
  var n = k;
  while (n > 0u) {
    if ((n & 1u) == 1u) {
      mul = mul * stepMul;
      add = add * stepMul + stepAdd;
    }
    stepAdd = (stepMul + 1u) * stepAdd;
    stepMul = stepMul * stepMul;
    n = n >> 1u;
  }
  return mul * x0 + add;
}
