// The onset evidence of the song analysis in one include: the studio FFT,
// band rises and attack profiles, the spectral rise, and noise bursts.
#pragma once

#include "sound/onsets/bursts.h"
#include "sound/onsets/fft.h"
#include "sound/onsets/onset_evidence.h"
#include "sound/onsets/spectral_rise.h"
