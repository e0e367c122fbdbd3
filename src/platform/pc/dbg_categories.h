// The debug category names accepted in DBG and their parsing.
#pragma once

#include "types/dbg.h"

struct KES_dbg_mode_names {
  const char* d_name;  // name as written in DBG; null ends the table
  KES_dbg_mode d_mode;
};

extern const KES_dbg_mode_names dbg_nametab[];

// Reads DBG once: unset means every category, otherwise the listed ones.
void dbg_init();
// Applies a comma-separated list of names, each optionally prefixed by "-".
void dbg_add_modes(const char* modes);
void dbg_add_mode(const char* name);
// Prints the known names on standard output.
void dbg_help();
