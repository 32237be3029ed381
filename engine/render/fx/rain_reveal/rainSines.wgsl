// The place of a binary16 angle from 2^-14 up to 8 in the sine table that
// the simulate kernel reads for contour angles: 1024 a binade, 128 a row.

const SINE_TABLE_ROW: u32 = 128u;
const SINE_TABLE_FIRST: u32 = 113u << 10u;  // 2^-14's bits shifted right 13
