// Node positions, drawn once at start-up.
#pragma once

#include "platform/pc/per_node.h"

struct point3D {
  double xCoordinate;
  double yCoordinate;
  double zCoordinate;
};

struct spatial_model {
  void (*init)();
  void (*get_position)(int moteID, long long ftime, point3D* point);
};

extern NodeTable<point3D> points;

const spatial_model* create_simple_spatial_model();
