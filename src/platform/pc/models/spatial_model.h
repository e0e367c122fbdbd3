// Node positions, drawn once at start-up.
#pragma once

struct point3D {
  double xCoordinate;
  double yCoordinate;
  double zCoordinate;
};

struct spatial_model {
  void (*init)();
  void (*get_position)(int moteID, long long ftime, point3D* point);
};

extern point3D* points;  // nodes 0 to KESNODES - 1

const spatial_model* create_simple_spatial_model();
