#include "platform/pc/models/spatial_model.h"

#include <cstdlib>

NodeTable<point3D> points{};

// Positions for all KESNODES nodes, whatever the node count: the three draws
// per node fix the generator's state for the boot times that follow.
static void simple_spatial_init() {
  for (int i = 0; i < KESNODES; i++) {
    points[i].xCoordinate = rand() % 1000;
    points[i].yCoordinate = rand() % 1000;
    points[i].zCoordinate = rand() % 1000;
  }
}

static void simple_spatial_get_position(int moteID, long long, point3D* point) {
  *point = points[moteID];
}

static const spatial_model kSimpleModel = {.init = simple_spatial_init,
                                           .get_position = simple_spatial_get_position};

const spatial_model* create_simple_spatial_model() { return &kSimpleModel; }
