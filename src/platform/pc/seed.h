// Seeding of the simulator's generator from the environment, so repetitions
// of an experiment can differ. Without LIRRA_SEED the generator stays
// unseeded and every run of the same arguments is the same.
#pragma once

// Reads LIRRA_SEED; when it is set, seeds rand() with it (seed_generator)
// and prints the seed in the start-up lines. A value that is not a whole
// number from 0 to 4294967295 is a start-up error (standard error, status
// -1). Must run before anything draws from rand().
void seed_from_environment();

// Seeds rand() so that every seed from 0 to 4294967295 gives a sequence of
// its own: srand(seed) for 1 and above (1 is also the unseeded generator),
// and for 0, which srand takes as 1, the C library's generator of 63 words
// of state seeded with 1, a sequence no srand seed gives.
void seed_generator(unsigned seed);
