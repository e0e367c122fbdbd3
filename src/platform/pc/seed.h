// Seeding of the simulator's generator from the environment, so repetitions
// of an experiment can differ. Without LIRRA_SEED the generator stays
// unseeded and every run of the same arguments is the same.
#pragma once

// Reads LIRRA_SEED; when it is set, seeds rand() with it and prints the seed
// in the start-up lines. A value that is not a whole number from 0 to
// 4294967295 is a start-up error (standard error, status -1). Must run before
// anything draws from rand().
void seed_from_environment();
